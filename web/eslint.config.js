import tseslint from 'typescript-eslint';

// Remote text (mod descriptions, panel messages, game output) is only ever rendered as text.
export default tseslint.config(
  { ignores: ['node_modules', '.page-build', '../dist'] },
  {
    files: ['src/**/*.{ts,tsx}', 'tests/**/*.{ts,tsx}'],
    languageOptions: { parser: tseslint.parser, parserOptions: { ecmaFeatures: { jsx: true } } },
    rules: {
      'no-restricted-syntax': [
        'error',
        { selector: "JSXAttribute[name.name='dangerouslySetInnerHTML']", message: 'Render remote text as text, never as HTML.' },
        { selector: "Property[key.name='dangerouslySetInnerHTML']", message: 'Render remote text as text, never as HTML.' },
        { selector: "AssignmentExpression[left.property.name=/^(innerHTML|outerHTML)$/]", message: 'Render remote text as text, never as HTML.' },
        { selector: "CallExpression[callee.property.name='insertAdjacentHTML']", message: 'Render remote text as text, never as HTML.' },
        // The utility library's own scrollbar-thin sets scrollbar-width, which turns the
        // theme's WebKit scroll bar off in the window.
        { selector: "Literal[value=/(^|\\s)scrollbar-thin(\\s|$)/]", message: 'Use scrollbar-ember, the theme\'s thin scroll bar.' },
        { selector: "TemplateElement[value.raw=/(^|\\s)scrollbar-thin(\\s|$)/]", message: 'Use scrollbar-ember, the theme\'s thin scroll bar.' },
      ],
    },
  },
);
