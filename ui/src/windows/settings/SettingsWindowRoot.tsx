// The settings window's root: it holds the settings record, its own copy of
// the account list and the signature library, and reports every change to
// the main window (account changes reach it from the host).
import { useEffect, useReducer, useRef, useState } from 'react';
import { in_host, type AccountConfig, type SignatureSettings } from '../../bridge';
import { edit_menu_command } from '../../lib/edit_menu';
import { load_settings, save_settings, change_settings, type InterfaceSettings } from '../../lib/settings';
import { use_window_theme } from '../../lib/theme';
import { settings_effects as fx, signature_saver } from './effects';
import { initial_settings_state, settings_reducer } from './model';
import { SettingsFrame } from './SettingsFrame';

export function SettingsWindowRoot({ tab }: { tab: string }) {
  const [state, dispatch] = useReducer(settings_reducer, undefined, () => initial_settings_state(tab, load_settings()));
  const latest = useRef(state.settings);
  useEffect(() => {
    latest.current = state.settings;
  }, [state.settings]);
  // A library that could not be saved: said here, kept to save again.
  const [saveFailure, setSaveFailure] = useState<string | null>(null);
  const [saver] = useState(() => signature_saver(undefined, setSaveFailure));
  use_window_theme(state.settings.theme);

  useEffect(() => {
    let live = true;
    void fx.loadAccounts().then((accounts) => live && dispatch({ type: 'accounts', accounts }));
    fx.loadSignatures().then(
      (signatures) => live && dispatch({ type: 'signatures', signatures }),
      () => {},
    );
    if (!in_host) return () => void (live = false);
    const stops = [
      fx.onAccountChanged(({ accountId, account }) => dispatch({ type: 'accountChanged', accountId, account })),
      fx.onSettingsChanged((settings) => dispatch({ type: 'replaced', settings })),
      fx.onTab((t) => dispatch({ type: 'tab', tab: t })),
      fx.onMenu((id) => edit_menu_command(id)),
    ];
    // A close is held until a pending signature save is written (at most
    // a few seconds); then the listener goes and the window closes for
    // real. Both messages reach the host in order.
    let unlistenClose: (() => void) | null = null;
    let closing = false;
    let warned = false;
    fx.onCloseRequested(() => {
      if (closing) return;
      closing = true;
      void fx.bounded(saver.flushed()).finally(() => {
        // Signatures that could not be saved are not closed away unseen:
        // the window stays, saying so; a second close lets them go.
        if (saver.unsaved() && !warned) {
          warned = true;
          closing = false;
          return;
        }
        unlistenClose?.();
        unlistenClose = null;
        void fx.close();
      });
    }).then(
      (un) => (live ? (unlistenClose = un) : un()),
      () => {},
    );
    return () => {
      live = false;
      stops.forEach((s) => s());
      unlistenClose?.();
    };
  }, [saver]);
  // The page going away by any other road still writes the last edit.
  useEffect(() => {
    const flush = () => saver.flush();
    window.addEventListener('pagehide', flush);
    return () => window.removeEventListener('pagehide', flush);
  }, [saver]);

  if (!state.accounts) return null;

  const onSettings = (changes: Partial<InterfaceSettings>) => {
    const next = change_settings(latest.current, changes);
    latest.current = next;
    dispatch({ type: 'replaced', settings: next });
    save_settings(next);
    fx.sendSettings(next);
  };
  const onSignatures = (lib: SignatureSettings) => {
    dispatch({ type: 'signatures', signatures: lib });
    fx.sendSignatures(lib);
    saver.push(lib);
  };
  const onAccountAdded = (a: AccountConfig) => {
    dispatch({ type: 'accountChanged', accountId: a.id, account: a });
    void fx.focusMain();
    void fx.close();
  };

  const saveAgain = () => {
    const lib = saver.unsaved();
    if (!lib) return;
    saver.push(lib);
    saver.flush();
  };

  return (
    <div className="settings-window">
      <SignatureSaveFailure text={saveFailure} onRetry={saveAgain} />
      <SettingsFrame
        windowed
        tab={state.tab}
        onTab={(t) => dispatch({ type: 'tab', tab: t })}
        accounts={state.accounts}
        settings={state.settings}
        onSettings={onSettings}
        signatures={state.signatures}
        onSignatures={onSignatures}
        onAccountAdded={onAccountAdded}
        onAccountUpdated={(a) => dispatch({ type: 'accountChanged', accountId: a.id, account: a })}
        onAccountRemoved={(id) => dispatch({ type: 'accountChanged', accountId: id, account: null })}
        onVipsChanged={fx.sendVips}
        onCheckUpdates={() => void fx.checkUpdates()}
      />
    </div>
  );
}

// Says that the signatures could not be saved; they stay in the window (and
// are saved with the next change, or by Try Again) until a save succeeds.
function SignatureSaveFailure({ text, onRetry }: { text: string | null; onRetry: () => void }) {
  if (!text) return null;
  return (
    <div className="settings-save-failure" role="alert">
      <span>{text}. What you wrote stays here until it is saved.</span>
      <button type="button" onClick={onRetry}>
        Try Again
      </button>
    </div>
  );
}
