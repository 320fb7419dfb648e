// The AI tab's panel. The AI settings feature replaces this placeholder.
export function AiSettingsSlot() {
  return <p className="muted ai-placeholder">AI settings are not available in this build yet.</p>;
}
