import { render } from '@testing-library/react';
import { describe, expect, test } from 'vitest';
import { Logo, logoImageFor } from './Logo';
import { mergeClasses } from './mergeClasses';
import { Backdrop } from './Backdrop';

describe('logo image choice (twice the shown size)', () => {
  test.each([
    [16, '/tarnwick-logo-32.png'],
    [17, '/tarnwick-logo-64.png'],
    [32, '/tarnwick-logo-64.png'],
    [42, '/tarnwick-logo-128.png'],
    [44, '/tarnwick-logo-128.png'],
    [64, '/tarnwick-logo-128.png'],
    [65, '/tarnwick-logo-256.png'],
    [128, '/tarnwick-logo-256.png'],
    [129, '/tarnwick-logo.png'],
    [210, '/tarnwick-logo.png'],
  ])('%i px uses %s', (size, file) => {
    expect(logoImageFor(size)).toBe(file);
  });

  test('the default Logo is 44 px, not draggable, with its alternative text', () => {
    const { container } = render(<Logo className="mt-2" />);
    const img = container.querySelector('img')!;
    expect(img.getAttribute('src')).toBe('/tarnwick-logo-128.png');
    expect(img.getAttribute('alt')).toBe('Tarnwicking');
    expect(img.getAttribute('width')).toBe('44');
    expect(img.getAttribute('draggable')).toBe('false');
    expect(img.className).toContain('mt-2');
  });

  test('a file named by the caller wins over the size\'s pick, at the size asked for', () => {
    const { container } = render(<Logo size={170} animated src="/tarnwick-logo-256.png" />);
    const img = container.querySelector('img')!;
    expect(img.getAttribute('src')).toBe('/tarnwick-logo-256.png');
    expect(img.getAttribute('width')).toBe('170');
  });
});

describe('mergeClasses', () => {
  test.each([
    [['p-2', 'p-4'], 'p-4', 'conflicting spacing: the later wins'],
    [['px-2', false, null, undefined, 'py-1'], 'px-2 py-1', 'falsy entries skipped'],
    [[['text-sm', { 'font-bold': true, italic: false }], 'text-lg'], 'font-bold text-lg', 'lists and conditions'],
    [['bg-ember-500', 'bg-ink-900'], 'bg-ink-900', 'custom colour families conflict too'],
  ])('%j -> %s (%s)', (input, expected, _reason) => {
    expect(mergeClasses(...(input as Parameters<typeof mergeClasses>))).toBe(expected);
  });
});

describe('Backdrop', () => {
  test('is a fixed layer that takes no pointer events', () => {
    const { getByTestId } = render(<Backdrop />);
    const el = getByTestId('backdrop');
    expect(el.className).toContain('fixed');
    expect(el.className).toContain('pointer-events-none');
    expect(el.getAttribute('aria-hidden')).toBe('true');
  });
});
