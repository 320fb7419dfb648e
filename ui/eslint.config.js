// Lint, run before the tests. Besides the TypeScript and hooks rules it keeps
// the interface's layers: windows above features above lib above bridge.
// A feature never imports another feature or a window; lib and bridge import
// nothing above them.
import js from '@eslint/js';
import tseslint from 'typescript-eslint';
import reactHooks from 'eslint-plugin-react-hooks';

// Import paths are checked as written (relative), so the rules are regular
// expressions over them.
const ABOVE_LIB = { regex: '(^|/)(features|windows)(/|$)', message: 'lib and bridge import nothing above them.' };
const LIB = { regex: '(^|/)lib(/|$)', message: 'The bridge imports nothing above it.' };
const OTHER_FEATURE = {
  regex: '^\\.\\./[^./]|(^|/)features/',
  message: 'A feature imports only itself, lib and bridge, never another feature or a window.',
};
const WINDOW = { regex: '(^|/)windows(/|$)', message: 'A feature never imports a window.' };
const OTHER_WINDOW = { regex: '^\\.\\./(main|compose|settings)(/|$)', message: 'A window never imports another window.' };

function restrict(...patterns) {
  return { 'no-restricted-imports': ['error', { patterns }] };
}

export default tseslint.config(
  { ignores: ['node_modules', '../dist', 'dist'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ['src/**/*.{ts,tsx}'],
    plugins: { 'react-hooks': reactHooks },
    rules: {
      ...reactHooks.configs.recommended.rules,
      '@typescript-eslint/no-explicit-any': 'off',
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
    },
  },
  { files: ['src/features/**/*.{ts,tsx}'], rules: restrict(OTHER_FEATURE, WINDOW) },
  { files: ['src/lib/**/*.{ts,tsx}'], rules: restrict(ABOVE_LIB) },
  { files: ['src/bridge/**/*.{ts,tsx}'], rules: restrict(ABOVE_LIB, LIB) },
  {
    // One window never reaches into another's folder.
    files: ['src/windows/**/*.{ts,tsx}'],
    rules: restrict(OTHER_WINDOW),
  },
);
