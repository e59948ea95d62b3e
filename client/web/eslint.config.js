// Lint: the recommended JavaScript and typescript-eslint rules (syntax only, no type information)
// and the React hooks rules. `npm run lint` runs it; any finding fails the `web_lint` ctest.
import js from '@eslint/js';
import { defineConfig } from 'eslint/config';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

export default defineConfig(
  { ignores: ['dist/', 'dist-e2e/', 'dist-e2e-*/', 'test-output/', 'public/'] },
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    languageOptions: { globals: { ...globals.browser } },
    rules: {
      // A leading underscore marks a parameter or binding kept for its position or left out on purpose.
      '@typescript-eslint/no-unused-vars': [
        'error',
        { argsIgnorePattern: '^_', varsIgnorePattern: '^_', caughtErrorsIgnorePattern: '^_', ignoreRestSiblings: true },
      ],
      // The interfaces areas extend by declaration merging (events, slots, routes) start empty.
      '@typescript-eslint/no-empty-object-type': ['error', { allowInterfaces: 'always' }],
      // Chinese text spaces its parts with U+3000 on purpose.
      'no-irregular-whitespace': ['error', { skipStrings: true, skipTemplates: true, skipJSXText: true }],
      // Style only here: a variable set before a `try` whose `catch` sets it again.
      'no-useless-assignment': 'off',
      // A rethrown failure carries the first one's text in its message, which is what the pages show.
      'preserve-caught-error': 'off',
    },
  },
  {
    files: ['**/*.{ts,tsx}'],
    plugins: { 'react-hooks': reactHooks },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      // useLoad(load, deps) takes its dependency list as an effect does.
      'react-hooks/exhaustive-deps': ['error', { additionalHooks: '^useLoad$' }],
    },
  },
  {
    // Fixtures, tools and configs run under node; the fake bridges run in the page.
    files: ['test/**', 'scripts/**', 'src/**/fixtures/**', '*.config.*'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
);
