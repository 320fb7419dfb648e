// A failure as the text that is shown: the host's failures arrive as text
// (the bridge hands them over as they are) and are shown unchanged; anything
// else in its string form, "Error: " and the message for an Error.
export function error_text(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return `Error: ${e.message}`;
  return String(e);
}
