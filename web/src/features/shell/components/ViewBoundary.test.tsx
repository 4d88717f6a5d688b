import { fireEvent, render, screen } from '@testing-library/react';
import { afterEach, expect, test, vi } from 'vitest';
import { ViewBoundary } from './ViewBoundary';

afterEach(() => vi.restoreAllMocks());

test('a view that throws while drawing shows its error in place; Try again draws it afresh', () => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  let broken = true;
  function Fragile() {
    if (broken) throw new Error('Objects are not valid as a React child');
    return <p>servers listed</p>;
  }
  render(
    <div>
      <nav>sidebar</nav>
      <ViewBoundary label="Servers"><Fragile /></ViewBoundary>
    </div>,
  );
  const alert = screen.getByRole('alert');
  expect(alert.textContent).toContain('The Servers view could not be shown.');
  expect(alert.textContent).toContain('Objects are not valid as a React child');
  expect(screen.getByText('sidebar')).toBeTruthy();

  broken = false;
  fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
  expect(screen.getByText('servers listed')).toBeTruthy();
  expect(screen.queryByRole('alert')).toBeNull();
});
