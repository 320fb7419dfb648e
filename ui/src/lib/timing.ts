// User-timing marks of the page's start-up (accounts known, folders shown,
// first page shown, rows painted); the start-up benchmark reads them back.
// A page without the User Timing interface simply records nothing.
export function mark(name: string): void {
  if (typeof performance !== 'undefined' && typeof performance.mark === 'function') performance.mark(name);
}
