// Files imported as text (Vite's "?raw" suffix), for tests.
declare module '*?raw' {
  const text: string;
  export default text;
}
