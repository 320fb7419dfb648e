import { beforeAll, describe, expect, it } from 'vitest';
import {
  display_name,
  escape_html,
  event_time_range,
  flag_color_css,
  format_addresses,
  format_size,
  initials,
  is_calendar_file,
  is_cancelled_invite,
  key_hint,
  list_date,
  long_date,
  parse_addresses,
  same_address,
  text_to_html,
} from './display';

// The engine writes a narrow no-break space before AM/PM; tests read plain blanks.
const plain = (s: string) => s.replace(/\u202f/g, ' ');

// The test configuration runs in Europe/Berlin, a zone with daylight-saving
// changes on 29 March and 25 October 2026.
beforeAll(() => {
  expect(new Date(2026, 2, 29, 3).getTimezoneOffset()).toBe(-120);
  expect(new Date(2026, 2, 29, 1).getTimezoneOffset()).toBe(-60);
});

// Local wall-clock times in the test's zone.
const at = (y: number, mo: number, d: number, h = 0, mi = 0) => new Date(y, mo - 1, d, h, mi);

describe('list_date', () => {
  const cases: [string, Date, Date, string][] = [
    ['earlier today gives the time', at(2026, 6, 10, 8, 5), at(2026, 6, 10, 17, 0), '8:05 AM'],
    ['just after midnight, late yesterday is Yesterday', at(2026, 6, 9, 23, 59), at(2026, 6, 10, 0, 1), 'Yesterday'],
    ['early yesterday is Yesterday', at(2026, 6, 9, 0, 1), at(2026, 6, 10, 23, 59), 'Yesterday'],
    ['six days ago gives the weekday', at(2026, 6, 4, 12), at(2026, 6, 10, 12), 'Thursday'],
    ['seven days ago gives the numeric date', at(2026, 6, 3, 12), at(2026, 6, 10, 12), '6/3/2026'],
    ['a date in the future gives the numeric date', at(2026, 6, 11, 9), at(2026, 6, 10, 12), '6/11/2026'],
    ['across the year end', at(2026, 12, 31, 23, 59), at(2027, 1, 1, 0, 5), 'Yesterday'],
    ['across the year end, a week', at(2026, 12, 27, 10), at(2027, 1, 2, 10), 'Sunday'],
    ['across the spring change (a 23-hour day)', at(2026, 3, 29, 0, 30), at(2026, 3, 30, 0, 10), 'Yesterday'],
    ['across the autumn change (a 25-hour day)', at(2026, 10, 25, 23, 30), at(2026, 10, 26, 9), 'Yesterday'],
    ['the day of the autumn change itself', at(2026, 10, 25, 0, 10), at(2026, 10, 25, 23, 50), '12:10 AM'],
  ];
  it.each(cases)('%s', (_name, date, now, expected) => {
    expect(plain(list_date(date.toISOString(), now))).toBe(expected);
  });
  it('null gives an empty text', () => expect(list_date(null)).toBe(''));
});

describe('long_date and event_time_range', () => {
  it('long_date writes the date, " at " and the time', () => {
    expect(plain(long_date(at(2026, 3, 5, 14, 7).toISOString()))).toBe('Mar 5, 2026 at 2:07 PM');
    expect(long_date(null)).toBe('');
  });
  const now = at(2026, 6, 1, 12);
  const cases: [string, string | null, string | null, boolean, string][] = [
    ['all-day over one day', '2026-06-10T00:00:00Z', '2026-06-11T00:00:00Z', true, 'Wed, Jun 10 · All day'],
    ['all-day over three days', '2026-06-10T00:00:00Z', '2026-06-13T00:00:00Z', true, 'Wed, Jun 10 – Fri, Jun 12'],
    ['all-day in another year shows the year', '2027-01-04T00:00:00Z', null, true, 'Mon, Jan 4, 2027 · All day'],
    ['timed, no end', at(2026, 6, 10, 9).toISOString(), null, false, 'Wed, Jun 10 · 9:00 AM'],
    ['timed, same morning drops the first AM', at(2026, 6, 10, 9).toISOString(), at(2026, 6, 10, 10, 30).toISOString(), false, 'Wed, Jun 10 · 9:00 – 10:30 AM'],
    ['timed, morning to afternoon keeps both', at(2026, 6, 10, 11).toISOString(), at(2026, 6, 10, 13).toISOString(), false, 'Wed, Jun 10 · 11:00 AM – 1:00 PM'],
    ['timed, over midnight', at(2026, 6, 10, 22).toISOString(), at(2026, 6, 11, 1).toISOString(), false, 'Wed, Jun 10, 10:00 PM – Thu, Jun 11, 1:00 AM'],
    ['no start', null, null, false, ''],
  ];
  it.each(cases)('%s', (_n, start, end, allDay, expected) => {
    expect(plain(event_time_range(start, end, allDay, now))).toBe(expected);
  });
});

describe('format_size', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1536, '2 KB'],
    [1_048_575, '1024 KB'],
    [1_572_864, '1.5 MB'],
    [10 * 1_048_576, '10.0 MB'],
  ])('%i bytes', (bytes, text) => expect(format_size(bytes)).toBe(text));
});

describe('names and initials', () => {
  it.each([
    [{ name: 'Ada Byron King', email: 'ada@x.org' }, 'AK'],
    [{ name: 'ada', email: 'ada@x.org' }, 'A'],
    [{ name: '   ', email: 'zoe@x.org' }, 'Z'],
    [{ name: null, email: 'émile@x.org' }, 'É'],
    [{ name: '(( ))', email: 'p@x.org' }, ''],
    [{ name: '"Ann" O\'Neil', email: 'a@x.org' }, 'O'],
    [{ name: 'Дмитрий Шостакович', email: 'd@x.org' }, 'ДШ'],
    [{ name: 'Ἀριστοτέλης', email: 'a@x.org' }, 'Ἀ'],
    [{ name: '王 小明', email: 'w@x.org' }, '王小'],
    [{ name: 'محمد علي', email: 'm@x.org' }, 'مع'],
    [{ name: '𝒜lice 𝒷ob', email: 'a@x.org' }, '𝒜𝒷'],
    [{ name: 'Zoë e\u0301tienne', email: 'z@x.org' }, 'ZE\u0301'],
    [null, '?'],
  ])('initials of %j', (address, expected) => expect(initials(address)).toBe(expected));

  it('display_name', () => {
    expect(display_name(null)).toBe('(unknown sender)');
    expect(display_name({ name: '  Ann  ', email: 'a@x' })).toBe('Ann');
    expect(display_name({ name: ' ', email: 'a@x' })).toBe('a@x');
  });
});

describe('HTML', () => {
  it('escape_html replaces the five special characters', () => {
    expect(escape_html(`<a href="x">Tom & Jerry's</a>`)).toBe('&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&#39;s&lt;/a&gt;');
  });
  it.each([
    ['a line ending in a link', 'see https://x.org/a?b=1&c=2\nbye', 'see <a href="https://x.org/a?b=1&amp;c=2">https://x.org/a?b=1&amp;c=2</a><br>bye'],
    ['a link in angle brackets', '<https://x.org>', '&lt;<a href="https://x.org">https://x.org</a>&gt;'],
    ['a quote cannot leave the attribute', 'http://x.org/"onmouseover="alert(1)', '<a href="http://x.org/">http://x.org/</a>&quot;onmouseover=&quot;alert(1)'],
    ['other schemes stay text', 'javascript:alert(1) ftp://x.org', 'javascript:alert(1) ftp://x.org'],
    ['markup stays text', '<b>hi</b>', '&lt;b&gt;hi&lt;/b&gt;'],
    ['a CR LF is one line end', 'First line.\r\nSecond line.\r\n\r\nFourth.\r\n', 'First line.<br>Second line.<br><br>Fourth.<br>'],
    ['a link before a CR LF ends at it', 'see https://x.org\r\nbye', 'see <a href="https://x.org">https://x.org</a><br>bye'],
  ])('text_to_html: %s', (_n, text, html) => expect(text_to_html(text)).toBe(html));
});

describe('addresses', () => {
  it.each([
    ['a quoted name, a semicolon, a bare address, a trailing comma', '"Ann Lee" <ann@x.org>; bob@y.org,', [{ name: 'Ann Lee', email: 'ann@x.org' }, { name: null, email: 'bob@y.org' }]],
    ['a quoted comma stays in the name', '"Doe, John" <john@x.org>, amy@x.org', [{ name: 'Doe, John', email: 'john@x.org' }, { name: null, email: 'amy@x.org' }]],
    ['an escaped quote in a quoted name', '"The \\"Boss\\"" <b@x.org>', [{ name: 'The "Boss"', email: 'b@x.org' }]],
    ['an unquoted name', 'Ann Lee <ann@x.org>', [{ name: 'Ann Lee', email: 'ann@x.org' }]],
    ['an empty name is null', '"" < c@x.org >', [{ name: null, email: 'c@x.org' }]],
    ['an encoded name (B)', '=?UTF-8?B?SsO8cmdlbg==?= <j@x.org>', [{ name: 'Jürgen', email: 'j@x.org' }]],
    ['an encoded name (Q) in two words', '=?iso-8859-1?Q?Andr=E9?= =?utf-8?Q?_M=C3=BCller?= <a@x.org>', [{ name: 'André Müller', email: 'a@x.org' }]],
    ['a group gives its members', 'Team: a@x.org, "B, C" <b@x.org>;, d@x.org', [{ name: null, email: 'a@x.org' }, { name: 'B, C', email: 'b@x.org' }, { name: null, email: 'd@x.org' }]],
    ['an empty group gives nothing', 'Undisclosed recipients:;', []],
    ['a comment is dropped', 'ann@x.org (Ann, at work)', [{ name: null, email: 'ann@x.org' }]],
    ['separators only', ' , ; ,', []],
  ])('parse_addresses: %s', (_n, text, list) => expect(parse_addresses(text)).toEqual(list));

  it('format_addresses writes names that need it quoted, and reads back the same', () => {
    const list = [
      { name: 'Doe, John', email: 'john@x.org' },
      { name: 'Ann Lee', email: 'ann@x.org' },
      { name: null, email: 'bob@y.org' },
      { name: 'Say "hi"', email: 's@x.org' },
    ];
    const text = format_addresses(list);
    expect(text).toBe('"Doe, John" <john@x.org>, Ann Lee <ann@x.org>, bob@y.org, "Say \\"hi\\"" <s@x.org>');
    expect(parse_addresses(text)).toEqual(list);
  });

  it('same_address ignores case', () => {
    expect(same_address({ name: null, email: 'Ann@X.org' }, { name: 'A', email: 'ann@x.ORG' })).toBe(true);
    expect(same_address({ name: null, email: 'ann@x.org' }, null)).toBe(false);
  });
});

describe('calendar tests and flag colours', () => {
  it.each([
    ['invite.ics', null, true],
    ['INVITE.VCS', null, true],
    ['x.pdf', 'text/calendar; method=REQUEST', true],
    ['x', 'APPLICATION/ICS', true],
    ['x.icsx', null, false],
  ])('is_calendar_file(%s, %s)', (name, mt, yes) => expect(is_calendar_file(name, mt)).toBe(yes));
  it.each([
    ['cancel.ics', '', true],
    ['invite.ics', '  Canceled: Standup', true],
    ['invite.ics', 'Invitation cancelled: Standup', true],
    ['invite.ics', 'Cancellation policy', false],
    ['invite.ics', 'Invitation: cancelled plans', false],
  ])('is_cancelled_invite(%s, %s)', (name, subject, yes) => expect(is_cancelled_invite(name, subject)).toBe(yes));
  it('flag colours, red by default', () => {
    expect(flag_color_css('blue')).toBe('#007aff');
    expect(flag_color_css(null)).toBe('#ff3b30');
  });
  it('key hints say Ctrl and Del', () => {
    expect(key_hint('mod+shift+n')).toBe('Ctrl+Shift+N');
    expect(key_hint('cmd+a')).toBe('Ctrl+A');
    expect(key_hint('mod+n')).not.toContain('⌘');
    expect([key_hint('delete'), key_hint('Backspace'), key_hint('shift+del')]).toEqual(['Del', 'Del', 'Shift+Del']);
  });
});
