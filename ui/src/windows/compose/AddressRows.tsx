// The rows under the head: To (with the links that show Bcc and From), Cc,
// Bcc once shown, Subject, and From once shown, with the signature picker
// beside it when the library holds signatures. The address fields suggest
// from the contacts the set-up names. The Bcc and From links go once their
// row is shown, so the keys that pressed one move into that row's first
// field: they never fall to the page, where the next Tab would select To.
import { useLayoutEffect, useMemo, useRef, type RefObject } from 'react';
import type { SignatureSettings } from '../../bridge/types';
import { AddressField } from '../../features/addressField/AddressField';
import { make_suggest_addresses } from '../../features/addressField/suggest';
import type { ComposeSetup, SenderChoice } from '../../features/compose/types';
import * as fx from './effects';
import type { FormAction, FormState } from './model';

export interface AddressRowsProps {
  state: FormState;
  dispatch: (a: FormAction) => void;
  setup: ComposeSetup;
  choices: SenderChoice[];
  library: SignatureSettings | null;
  toInputRef: RefObject<HTMLInputElement | null>;
  onSignature: (id: string) => void;
}

export function AddressRows({ state, dispatch, setup, choices, library, toInputRef, onSignature }: AddressRowsProps) {
  const suggest = useMemo(
    () =>
      make_suggest_addresses({
        enabled: setup.contactSuggestions,
        sources: setup.contactSources,
        known: setup.knownAddresses,
        ...fx.suggestion_commands,
      }),
    [setup.contactSuggestions, setup.contactSources, setup.knownAddresses],
  );

  const bccRow = useRef<HTMLDivElement | null>(null);
  const fromRow = useRef<HTMLDivElement | null>(null);
  const revealed = useRef<RefObject<HTMLDivElement | null> | null>(null);
  const reveal = (row: RefObject<HTMLDivElement | null>, action: FormAction) => {
    revealed.current = row;
    dispatch(action);
  };
  useLayoutEffect(() => {
    const row = revealed.current?.current;
    if (!row) return;
    revealed.current = null;
    row.querySelector<HTMLElement>('input, select, [tabindex]')?.focus();
  }, [state.showBcc, state.showFrom]);

  return (
    <div className="compose-rows">
      <div className="compose-row">
        <span className="compose-caption">To:</span>
        <AddressField value={state.to} onChange={(v) => dispatch({ type: 'field', field: 'to', value: v })} suggest={suggest} label="To" inputRef={toInputRef} />
        {!state.showBcc && (
          <button type="button" className="link-btn" onClick={() => reveal(bccRow, { type: 'showBcc' })}>
            Bcc
          </button>
        )}
        {!state.showFrom && (
          <button type="button" className="link-btn" onClick={() => reveal(fromRow, { type: 'showFrom' })}>
            From
          </button>
        )}
      </div>
      <div className="compose-row">
        <span className="compose-caption">Cc:</span>
        <AddressField value={state.cc} onChange={(v) => dispatch({ type: 'field', field: 'cc', value: v })} suggest={suggest} label="Cc" />
      </div>
      {state.showBcc && (
        <div className="compose-row" ref={bccRow}>
          <span className="compose-caption">Bcc:</span>
          <AddressField value={state.bcc} onChange={(v) => dispatch({ type: 'field', field: 'bcc', value: v })} suggest={suggest} label="Bcc" />
        </div>
      )}
      <div className="compose-row">
        <span className="compose-caption">Subject:</span>
        <input
          className="compose-subject"
          type="text"
          aria-label="Subject"
          dir="auto"
          value={state.subject}
          onChange={(e) => dispatch({ type: 'field', field: 'subject', value: e.target.value })}
        />
      </div>
      {state.showFrom && (
        <div className="compose-row" ref={fromRow}>
          <span className="compose-caption">From:</span>
          {choices.length > 1 ? (
            <select
              className="from-picker"
              aria-label="From"
              value={state.from}
              onChange={(e) => dispatch({ type: 'field', field: 'from', value: e.target.value })}
            >
              {choices.map((c) => (
                <option key={c.email} value={c.email}>{`${c.name} <${c.email}>`}</option>
              ))}
            </select>
          ) : (
            // The one address, focusable: the From link's keys land here,
            // in the row it showed, not on the page.
            <span className="from-address" tabIndex={0} role="textbox" aria-readonly="true" aria-label="From">{`${choices[0].name} <${choices[0].email}>`}</span>
          )}
          {library && library.signatures.length > 0 && (
            <>
              <span className="compose-caption">Signature:</span>
              <select className="signature-picker" aria-label="Signature" value={state.signature} onChange={(e) => onSignature(e.target.value)}>
                <option value="">None</option>
                {library.signatures.map((s) => (
                  <option key={s.id} value={s.id}>
                    {s.name || 'Untitled'}
                  </option>
                ))}
              </select>
            </>
          )}
        </div>
      )}
    </div>
  );
}
