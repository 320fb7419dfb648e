// A host whose every command is a call left pending until the test answers
// it: `take` finds the call (optionally by its arguments) and hands over its
// resolve and reject.
export interface Call {
  cmd: string;
  args: unknown[];
  resolve: (v: unknown) => void;
  reject: (e: unknown) => void;
}

export function fakeHost<H>() {
  const calls: Call[] = [];
  const make = (cmd: string) => (...args: unknown[]) =>
    new Promise((resolve, reject) => calls.push({ cmd, args, resolve, reject }));
  const host = new Proxy({}, { get: (_, cmd: string) => make(cmd) }) as unknown as H;
  const take = (cmd: string, match?: (args: unknown[]) => boolean): Call => {
    const at = calls.findIndex((c) => c.cmd === cmd && (!match || match(c.args)));
    if (at < 0) throw new Error(`no pending ${cmd} among ${calls.map((c) => c.cmd).join(', ')}`);
    return calls.splice(at, 1)[0];
  };
  const pending = (cmd: string) => calls.filter((c) => c.cmd === cmd);
  const asked = () => calls.map((c) => `${c.cmd}(${c.args.join(',')})`);
  return { host, calls, take, pending, asked };
}
