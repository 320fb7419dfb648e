// Every wrapper of HostBridge against the host's own command table
// (host_commands.json, written by the host's CommandTableJson test): the
// command exists, the wrapper sends exactly the command's argument keys in
// the host's reading order, and an argument the wrapper may send as null or
// leave out is one the host reads as optional. The wrappers' source is read
// with the TypeScript parser, so the check follows the declared types.
import ts from 'typescript';
import { describe, expect, it } from 'vitest';
import hostSource from './host.ts?raw';
import hostTable from './host_commands.json';

const table: Record<string, { key: string; optional: boolean }[]> = Object.fromEntries(
  Object.entries(hostTable.commands).map(([name, c]) => [name, c.args]),
);

interface WrapperArg {
  key: string;
  nullable: boolean; // may travel as null or be left out
}
interface Wrapper {
  name: string;
  command: string;
  args: WrapperArg[];
}

function read_wrappers(): Wrapper[] {
  const src = ts.createSourceFile('host.ts', hostSource, ts.ScriptTarget.ES2022, true);
  const out: Wrapper[] = [];
  const visit = (node: ts.Node) => {
    if (ts.isPropertyAssignment(node) && ts.isArrowFunction(node.initializer)) {
      const fn = node.initializer;
      const params = new Map<string, boolean>();
      for (const p of fn.parameters) {
        const type = p.type?.getText(src) ?? '';
        params.set(p.name.getText(src), !!p.questionToken || /\bnull\b|\bundefined\b/.test(type));
      }
      const call = fn.body;
      if (ts.isCallExpression(call) && ts.isStringLiteral(call.arguments[0])) {
        const args: WrapperArg[] = [];
        const obj = call.arguments[1];
        if (obj && ts.isObjectLiteralExpression(obj)) {
          for (const prop of obj.properties) {
            const key = prop.name!.getText(src);
            if (ts.isShorthandPropertyAssignment(prop)) args.push({ key, nullable: params.get(key) ?? true });
            else if (ts.isPropertyAssignment(prop)) {
              // `parentId: parentId ?? null` travels as null at worst.
              const text = prop.initializer.getText(src);
              args.push({ key, nullable: /\bnull\b/.test(text) || [...params].some(([n, nul]) => nul && text.includes(n)) });
            }
          }
        }
        out.push({ name: node.name.getText(src), command: call.arguments[0].text, args });
      }
    }
    ts.forEachChild(node, visit);
  };
  visit(src);
  return out;
}

const wrappers = read_wrappers();
// Host commands the interface invokes directly, not through a wrapper.
const DIRECT = ['update_menu_state', 'focus_main_window'];

describe('HostBridge against the host command table', () => {
  it('reads the wrappers', () => {
    expect(wrappers.length).toBeGreaterThan(50);
  });

  it.each(wrappers.filter((w) => !w.command.startsWith('plugin:')).map((w) => [w.name, w] as const))('%s', (_n, w) => {
    const host = table[w.command];
    expect(host, `no host command ${w.command}`).toBeDefined();
    expect(w.args.map((a) => a.key)).toEqual(host.map((a) => a.key));
    for (const a of w.args) {
      const h = host.find((x) => x.key === a.key)!;
      if (a.nullable) expect(h.optional, `${w.command}: ${a.key} may be null or absent`).toBe(true);
    }
  });

  it('every host command has a wrapper or is invoked directly', () => {
    const wrapped = new Set(wrappers.map((w) => w.command));
    const missing = Object.keys(table).filter((c) => !wrapped.has(c) && !DIRECT.includes(c));
    expect(missing).toEqual([]);
  });
});
