import { beforeEach, describe, expect, test } from 'vitest';
import { SESSION_KEY, clearStoredSession, readStoredSession, writeStoredSession } from './storedSession';

beforeEach(() => localStorage.clear());

const session = { token: 'tok', email: 'a@b.c', username: 'al' };

describe('stored panel session', () => {
  test.each([
    [{ source: 'api', session }, true, 'api record'],
    [{ source: 'preview', session }, true, 'preview record'],
    [{ source: 'guest', session }, false, 'unknown source'],
    [{ source: 'api', session: { token: 'tok', email: 'a@b.c' } }, false, 'username missing'],
    [{ source: 'api', session: { email: 'a@b.c', username: '' } }, false, 'token missing'],
    [{ source: 'api', session: { token: 5, email: 'a@b.c', username: '' } }, false, 'token not text'],
    [{ source: 'api', session: 'tok' }, false, 'session not an object'],
    [[1], false, 'array'],
    ['{oops', false, 'not JSON'],
  ])('%j valid=%s (%s)', (record, valid, _reason) => {
    localStorage.setItem(SESSION_KEY, typeof record === 'string' ? record : JSON.stringify(record));
    const read = readStoredSession();
    if (valid) {
      expect(read).toStrictEqual({ source: (record as { source: string }).source, session });
      expect(localStorage.getItem(SESSION_KEY)).not.toBeNull();
    } else {
      expect(read).toBeNull();
      expect(localStorage.getItem(SESSION_KEY)).toBeNull();
    }
  });

  test('extra fields are dropped from the record and the session', () => {
    localStorage.setItem(SESSION_KEY, JSON.stringify({ source: 'api', session: { ...session, role: 'x' }, extra: 1 }));
    expect(readStoredSession()).toStrictEqual({ source: 'api', session });
  });

  test('a missing key reads as null; write and clear round-trip', () => {
    expect(readStoredSession()).toBeNull();
    writeStoredSession({ source: 'preview', session });
    expect(readStoredSession()).toStrictEqual({ source: 'preview', session });
    clearStoredSession();
    expect(localStorage.getItem(SESSION_KEY)).toBeNull();
  });
});
