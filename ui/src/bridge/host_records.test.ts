// The interface's record types against the host's answer shapes
// (host_commands.json, written by the host's CommandTableJson test from the
// records' own member lists): every record the host answers or sends has an
// interface in types.ts with exactly its member names, `?` exactly where the
// host may leave a member out, `| null` exactly where it may be null, and the
// same lists, maps and nested records; and every wrapper in host.ts that
// reads its answer resolves with the shape its command answers. The other
// way, what the interface sends must be what the host reads: the records the
// host reads its arguments as ("inputs"), and every wrapper's parameters. A record
// whose members depend on its kind may be declared as a union of object
// types: a member is then optional unless every variant has it. Both files are read with the
// TypeScript parser, so the check follows the declared types.
import ts from 'typescript';
import { describe, expect, it } from 'vitest';
import hostSource from './host.ts?raw';
import hostTable from './host_commands.json';
import typesSource from './types.ts?raw';

// A shape as the contract file writes it.
type Shape = string | { nullable: Shape } | { array: Shape } | { map: Shape } | { optional: Shape };

const contract = hostTable as unknown as {
  commands: Record<string, { args: { key: string; optional: boolean; shape: Shape }[]; answer: Shape }>;
  events: Record<string, Shape>;
  records: Record<string, Record<string, Shape>>;
  inputs: Record<string, Record<string, Shape>>;
};

// Host records whose interface has another name here.
const TS_NAME: Record<string, string> = { Contact: 'ContactSuggestion' };
const HOST_NAME = Object.fromEntries(Object.entries(TS_NAME).map(([h, t]) => [t, h]));

// Members the interface declares looser than the host writes them, with why.
const LOOSER: Record<string, string> = {
  // The About tab also copes with an answer that leaves it out.
  'AppInfo.updateServer': 'optional',
  // An event without it counts as read before every change still held.
  'MailChanged.readAt': 'optional',
};

const types = ts.createSourceFile('types.ts', typesSource, ts.ScriptTarget.ES2022, true);
const interfaces = new Map<string, ts.InterfaceDeclaration>();
const aliases = new Map<string, ts.TypeAliasDeclaration>();
types.forEachChild((n) => {
  if (ts.isInterfaceDeclaration(n)) interfaces.set(n.name.text, n);
  if (ts.isTypeAliasDeclaration(n)) aliases.set(n.name.text, n);
});

// A type alias declared as a union of object types, read as one record.
function variants_of(name: string): ts.TypeLiteralNode[] | undefined {
  const type = aliases.get(name)?.type;
  if (!type || !ts.isUnionTypeNode(type) || !type.types.every(ts.isTypeLiteralNode)) return undefined;
  return type.types as unknown as ts.TypeLiteralNode[];
}

function reference_name(name: ts.EntityName): string {
  return ts.isQualifiedName(name) ? name.right.text : name.text;
}

// A declared type as a contract shape; what has no shape there stays text.
function shape_of(node: ts.TypeNode, src: ts.SourceFile): Shape {
  if (ts.isParenthesizedTypeNode(node)) return shape_of(node.type, src);
  if (ts.isUnionTypeNode(node)) {
    const isNull = (t: ts.TypeNode) => ts.isLiteralTypeNode(t) && t.literal.kind === ts.SyntaxKind.NullKeyword;
    const rest = node.types.filter((t) => !isNull(t));
    const inner = rest.every((t) => ts.isLiteralTypeNode(t) && ts.isStringLiteral(t.literal))
      ? 'string'
      : rest.length === 1
        ? shape_of(rest[0], src)
        : `union ${node.getText(src)}`;
    return rest.length < node.types.length ? { nullable: inner } : inner;
  }
  if (ts.isArrayTypeNode(node)) return { array: shape_of(node.elementType, src) };
  if (ts.isLiteralTypeNode(node) && ts.isStringLiteral(node.literal)) return 'string';
  switch (node.kind) {
    case ts.SyntaxKind.StringKeyword:
      return 'string';
    case ts.SyntaxKind.NumberKeyword:
      return 'number';
    case ts.SyntaxKind.BooleanKeyword:
      return 'boolean';
    case ts.SyntaxKind.VoidKeyword:
      return 'null';
    case ts.SyntaxKind.UnknownKeyword:
      return 'unknown';
  }
  if (ts.isTypeReferenceNode(node)) {
    const name = reference_name(node.typeName);
    const args = node.typeArguments ?? [];
    if (name === 'Array' && args.length === 1) return { array: shape_of(args[0], src) };
    if (name === 'Record' && args.length === 2 && args[0].kind === ts.SyntaxKind.StringKeyword)
      return { map: shape_of(args[1], src) };
    if (interfaces.has(name) || variants_of(name)) return HOST_NAME[name] ?? name;
    const alias = aliases.get(name);
    if (alias) return shape_of(alias.type, types);
  }
  return `type ${node.getText(src)}`;
}

function own_members(members: ts.NodeArray<ts.TypeElement>): Map<string, Shape> {
  const out = new Map<string, Shape>();
  for (const m of members) {
    if (!ts.isPropertySignature(m) || !m.type) continue;
    const s = shape_of(m.type, types);
    out.set(m.name.getText(types), m.questionToken ? { optional: s } : s);
  }
  return out;
}

// The members of an interface, its bases' first; or of a union's variants.
function members_of(name: string): Map<string, Shape> | undefined {
  const decl = interfaces.get(name);
  if (decl) {
    const out = new Map<string, Shape>();
    for (const clause of decl.heritageClauses ?? [])
      for (const base of clause.types)
        for (const [k, v] of members_of(base.expression.getText(types)) ?? []) out.set(k, v);
    for (const [k, v] of own_members(decl.members)) out.set(k, v);
    return out;
  }
  const variants = variants_of(name)?.map((v) => own_members(v.members));
  if (!variants) return undefined;
  const out = new Map<string, Shape>();
  for (const v of variants)
    for (const [k, s] of v) {
      const seen = out.get(k);
      const everywhere = variants.every((o) => o.has(k));
      const shape = everywhere ? s : { optional: s };
      // Variants that spell a member differently leave it as text, which no host shape equals.
      out.set(k, seen === undefined || JSON.stringify(seen) === JSON.stringify(shape) ? shape : `variants of ${k}`);
    }
  return out;
}

// The answer type of every wrapper: `call<R>('command', …)`.
const hostFile = ts.createSourceFile('host.ts', hostSource, ts.ScriptTarget.ES2022, true);
function wrapper_answers(): [string, ts.TypeNode][] {
  const out: [string, ts.TypeNode][] = [];
  const visit = (node: ts.Node) => {
    const [first] = node.kind === ts.SyntaxKind.CallExpression ? (node as ts.CallExpression).arguments : [];
    if (ts.isCallExpression(node) && node.typeArguments?.length === 1 && first && ts.isStringLiteral(first))
      out.push([first.text, node.typeArguments[0]]);
    ts.forEachChild(node, visit);
  };
  visit(hostFile);
  return out;
}

describe('types.ts against the host records', () => {
  it('reads the records and the interfaces', () => {
    expect(Object.keys(contract.records).length).toBeGreaterThan(15);
    expect(interfaces.size).toBeGreaterThan(15);
  });

  it.each(Object.keys(contract.records).map((r) => [r]))('%s', (record) => {
    const name = TS_NAME[record] ?? record;
    const declared = members_of(name);
    expect(declared, `no interface ${name} in types.ts`).toBeDefined();
    const host = contract.records[record];
    expect([...declared!.keys()].sort(), `${name}: member names`).toEqual(Object.keys(host).sort());
    for (const [member, shape] of Object.entries(host)) {
      const looser = LOOSER[`${record}.${member}`];
      const want = looser === 'optional' ? { optional: shape } : shape;
      expect(declared!.get(member), `${name}.${member}`).toEqual(want);
    }
  });

  it('every loosened member is one the host writes', () => {
    for (const key of Object.keys(LOOSER)) {
      const [record, member] = key.split('.');
      expect(contract.records[record]?.[member], key).toBeDefined();
    }
  });

  it.each(Object.entries(contract.events))('the event %s carries %j', (_event, shape) => {
    expect(typeof shape === 'string' && members_of(TS_NAME[shape] ?? shape), `no interface for ${shape}`).toBeTruthy();
  });
});

describe('HostBridge answers against the host command table', () => {
  const answers = wrapper_answers().filter(([c]) => !c.startsWith('plugin:'));

  it('reads the answers', () => {
    expect(answers.length).toBeGreaterThan(50);
  });

  it('every command answers a typed value', () => {
    const untyped = Object.entries(contract.commands).filter(([, c]) => c.answer === 'unknown').map(([n]) => n);
    expect(untyped).toEqual([]);
  });

  it.each(answers.map(([c, t]) => [c, t] as const))('%s', (command, type) => {
    const host = contract.commands[command];
    expect(host, `no host command ${command}`).toBeDefined();
    // A JSON document the host does not type may be read as anything, and a
    // wrapper that declares void reads nothing of what comes.
    const declared = shape_of(type, hostFile);
    if (host.answer === 'unknown' || (declared === 'null' && type.kind === ts.SyntaxKind.VoidKeyword)) return;
    expect(declared).toEqual(host.answer);
  });
});

// Whether the host reads what the interface declares it sends: a member the
// host requires is declared required, and null is declared only where the
// host takes it (the interface may declare less than the host takes).
function host_reads(host: Shape, declared: Shape | undefined): boolean {
  if (declared === undefined) return false;
  const optional = (x: Shape): x is { optional: Shape } => typeof x === 'object' && 'optional' in x;
  if (optional(declared) && !optional(host)) return false;
  const h = optional(host) ? host.optional : host;
  const d = optional(declared) ? declared.optional : declared;
  if (JSON.stringify(h) === JSON.stringify(d)) return true;
  return typeof h === 'object' && 'nullable' in h && JSON.stringify(h.nullable) === JSON.stringify(d);
}

// Each wrapper's parameters by the key they travel under.
function wrapper_params(): [string, string, Shape][] {
  const out: [string, string, Shape][] = [];
  const visit = (node: ts.Node) => {
    if (ts.isArrowFunction(node) && ts.isCallExpression(node.body) && ts.isStringLiteral(node.body.arguments[0] ?? node)) {
      const command = (node.body.arguments[0] as ts.StringLiteral).text;
      for (const p of node.parameters) {
        if (!p.type) continue;
        const shape = shape_of(p.type, hostFile);
        out.push([command, p.name.getText(hostFile), p.questionToken ? { optional: shape } : shape]);
      }
    }
    ts.forEachChild(node, visit);
  };
  visit(hostFile);
  return out;
}

describe('types.ts against the records the host reads', () => {
  it('reads the records', () => {
    expect(Object.keys(contract.inputs).length).toBeGreaterThan(0);
  });

  it.each(Object.keys(contract.inputs).map((r) => [r]))('%s', (record) => {
    const declared = members_of(TS_NAME[record] ?? record);
    expect(declared, `no interface ${record} in types.ts`).toBeDefined();
    const host = contract.inputs[record];
    expect([...declared!.keys()].sort(), `${record}: member names`).toEqual(Object.keys(host).sort());
    for (const [member, shape] of Object.entries(host))
      expect(host_reads(shape, declared!.get(member)), `${record}.${member}: declared ${JSON.stringify(declared!.get(member))}, read as ${JSON.stringify(shape)}`).toBe(true);
  });
});

describe('HostBridge arguments against the host command table', () => {
  const params = wrapper_params().filter(([c]) => !c.startsWith('plugin:'));

  it('reads the parameters', () => {
    expect(params.length).toBeGreaterThan(50);
  });

  it.each(params.map(([c, k, s]) => [`${c} ${k}`, c, k, s] as const))('%s', (_n, command, key, declared) => {
    const arg = contract.commands[command]?.args.find((a) => a.key === key);
    // A parameter that travels under another key is checked by host_commands.test.ts;
    // an argument whose reading the host does not write down is not checked.
    if (!arg || JSON.stringify(arg.shape).includes('"unknown"')) return;
    const host = arg.optional ? { optional: arg.shape } : arg.shape;
    expect(host_reads(host, declared), `declared ${JSON.stringify(declared)}, read as ${JSON.stringify(host)}`).toBe(true);
  });
});
