import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { sanitize_compose_html } from '../../features/body';
import { FIELD_SELECTION_CHANNEL, watch_field_selections } from '../../features/editor/field_selection';
import { paste_as_copied } from '../../features/editor/paste';

// What the engine hands the editor for a paste (or a drop) of a copy: the
// fragment it is about to insert and its text of it. The engine's text of
// a copy that began in a form field starts with the selection and runs on
// through the rest of the page; of a web page, it runs every line, list
// option and style sheet together.
const COMPOSE_PAGE =
  '<input value="Quarterly review"><select><option>System</option><option>Helvetica</option></select>' +
  '<div class="compose-body">CONFIDENTIAL: Bob gets 90k next year.</div>';
const COMPOSE_PAGE_TEXT = 'reviewSystemHelveticaCONFIDENTIAL: Bob gets 90k next year.';
const SHOP =
  '<div>Order summary</div><div>Item one</div><div>Delivery: <select><option>Standard</option><option selected>Express</option></select></div>' +
  '<div>Total: 42 EUR</div><button>Buy now</button>';
const SHOP_TEXT = 'Order summaryItem oneDelivery: StandardExpressTotal: 42 EURBuy now';
const OFFICE =
  '<title>Tasks</title><style>td{border:1px solid}.done{color:green}</style><div>Task list</div>' +
  '<div><input type="checkbox" checked>Book the venue</div><div><input type="checkbox">Send invitations</div>';
const OFFICE_TEXT = 'Taskstd{border:1px solid}.done{color:green}Task listBook the venueSend invitations';

let doc: Document;
let inserted: [string, string][];

function editor(format: 'html' | 'plain') {
  const el = doc.createElement('div');
  el.setAttribute('contenteditable', format === 'plain' ? 'plaintext-only' : 'true');
  doc.body.appendChild(el);
  return el;
}

// Runs the editor's handler on an engine insertion; answers whether it
// took the insertion over.
function insert(el: HTMLElement, html: string, text: string, inputType = 'insertFromPaste'): boolean {
  let prevented = false;
  const e = {
    inputType,
    dataTransfer: { getData: (t: string) => (t === 'text/html' ? html : t === 'text/plain' ? text : '') },
    target: el,
    currentTarget: el,
    getTargetRanges: () => [],
    preventDefault: () => (prevented = true),
  };
  paste_as_copied(sanitize_compose_html)(e as unknown as InputEvent);
  return prevented;
}

// A Subject field of this page whose word "review" was selected.
function subject_with_review(collapsed: boolean) {
  const field = doc.createElement('input');
  field.value = 'Quarterly review';
  doc.body.appendChild(field);
  field.focus();
  field.setSelectionRange(10, 16);
  field.dispatchEvent(new Event('select', { bubbles: true }));
  if (collapsed) field.setSelectionRange(12, 12);
  return field;
}

beforeAll(() => {
  watch_field_selections(document);
});

afterEach(() => {
  document.body.replaceChildren();
});

const setup = () => {
  doc = document;
  inserted = [];
  doc.execCommand = vi.fn((cmd: string, _ui?: boolean, value?: string) => {
    inserted.push([cmd, value ?? '']);
    return true;
  }) as never;
};

// A word selected in a Subject ("Quarterly review", "review" selected), held
// by this window's field or made in another window's, and pasted copies:
// the field's own copy (the page around the field, whose text starts with
// the selection), or another program's copy whose text only starts with
// the same word. Only the field's copy stands for the selection.
const SHOP_REVIEW = '<div>review specials: soup and fish, 12 EUR</div><div>Wednesday: pasta</div><button>Order</button>';
const SHOP_REVIEW_TEXT = 'review specials: soup and fish, 12 EURWednesday: pastaOrder';
const FORM_WITH_WORD = '<div>review notes</div><input value="review"><button>Save</button>';
const FORM_WITH_WORD_TEXT = 'review notesSave';

describe('a copy stands for a field\'s selection only when it is that field\'s copy', () => {
  it.each<[string, 'held' | 'collapsed' | 'other window', string, string, [string, string]]>([
    ['the field\'s copy, the selection held by this window', 'held', COMPOSE_PAGE, COMPOSE_PAGE_TEXT, ['insertText', 'review']],
    ['the field\'s copy, the selection of this window collapsed since', 'collapsed', COMPOSE_PAGE, COMPOSE_PAGE_TEXT, ['insertText', 'review']],
    ['the field\'s copy, made in another window', 'other window', COMPOSE_PAGE, COMPOSE_PAGE_TEXT, ['insertText', 'review']],
    [
      'a web page starting with the word, the selection held by this window',
      'held',
      SHOP_REVIEW,
      SHOP_REVIEW_TEXT,
      ['insertHTML', '<div>review specials: soup and fish, 12 EUR</div><div>Wednesday: pasta</div>'],
    ],
    [
      'a web page starting with the word, the selection made in another window',
      'other window',
      SHOP_REVIEW,
      SHOP_REVIEW_TEXT,
      ['insertHTML', '<div>review specials: soup and fish, 12 EUR</div><div>Wednesday: pasta</div>'],
    ],
    ['a page whose own text field holds the word, held by this window', 'held', FORM_WITH_WORD, FORM_WITH_WORD_TEXT, ['insertHTML', '<div>review notes</div>']],
    ['a page whose own text field holds the word, made in another window', 'other window', FORM_WITH_WORD, FORM_WITH_WORD_TEXT, ['insertHTML', '<div>review notes</div>']],
  ])('%s', async (_n, where, html, text, want) => {
    setup();
    if (where === 'other window') {
      // Another window's Subject, where "review" was selected, tells of it.
      const other = new BroadcastChannel(FIELD_SELECTION_CHANNEL);
      other.postMessage({ text: 'review', value: 'Quarterly review' });
      other.close();
      await new Promise((r) => setTimeout(r, 20));
    } else subject_with_review(where === 'collapsed');
    expect(insert(editor('html'), html, text)).toBe(true);
    expect(inserted).toEqual([want]);
  });
});

describe('a copy holding form controls goes in without them, with its lines', () => {
  it.each<[string, 'html' | 'plain', string, string, [string, string]]>([
    [
      'a shop page with a list box and a button',
      'html',
      SHOP,
      SHOP_TEXT,
      ['insertHTML', '<div>Order summary</div><div>Item one</div><div>Delivery: </div><div>Total: 42 EUR</div>'],
    ],
    [
      'an office document with a title, a style sheet and check boxes',
      'html',
      OFFICE,
      OFFICE_TEXT,
      ['insertHTML', '<div>Task list</div><div>Book the venue</div><div>Send invitations</div>'],
    ],
    ['a shop page in plain text', 'plain', SHOP, SHOP_TEXT, ['insertText', 'Order summary\nItem one\nDelivery:\nTotal: 42 EUR']],
  ])('%s (%s)', (_n, format, html, text, want) => {
    setup();
    expect(insert(editor(format), html, text)).toBe(true);
    expect(inserted).toEqual([want]);
  });

  it('a drop of such a copy, too', () => {
    setup();
    insert(editor('html'), '<p>Hello</p><button>BUTTON-LABEL</button>', 'HelloBUTTON-LABEL', 'insertFromDrop');
    expect(inserted).toEqual([['insertHTML', '<p>Hello</p>']]);
  });

  it('a copy without form controls is left to the engine', () => {
    setup();
    expect(insert(editor('html'), '<p>Hello <b>there</b></p>', 'Hello there')).toBe(false);
    expect(inserted).toEqual([]);
  });
});
