import { describe, expect, test } from 'vitest';
import { cutText, stripMarkdown } from './markdown';
import { webUrl } from './links';

describe('stripMarkdown', () => {
  test.each([
    ['heading, image and link', '## Features\n![shot](https://x/a.png)\n[wiki](https://w.example)', 'Features\n\nwiki'],
    ['six hashes at most', '###### Six\n####### Seven', 'Six\n####### Seven'],
    ['code spans of one to three backticks', 'use `a` and ``b`` and ```c```', 'use a and b and c'],
    ['bold before emphasis', '**bold** and *soft*', 'bold and soft'],
    ['tags removed, text kept', '<p align="center"><b>Hi</b></p>', 'Hi'],
    ['carriage returns and long gaps', 'a\r\n\r\n\r\n\r\nb', 'a\n\nb'],
    ['underscores, lists and quotes stay', '_u_\n- item\n> quote', '_u_\n- item\n> quote'],
    ['trimmed', '  \n text \n ', 'text'],
  ])('%s', (_name, md, text) => expect(stripMarkdown(md)).toBe(text));
});

describe('cutText', () => {
  test.each([
    ['380 units stay whole', 'a'.repeat(380), 380],
    ['381 units are cut to 380', 'a'.repeat(381), 380],
    ['a surrogate pair across the cut is left out whole', 'a'.repeat(379) + '😀' + 'b', 379],
    ['a pair ending at the cut stays', 'a'.repeat(378) + '😀' + 'b', 380],
  ])('%s', (_name, text, length) => {
    const cut = cutText(text);
    expect(cut.length).toBe(length);
    expect(text.startsWith(cut)).toBe(true);
    expect(/[\uD800-\uDBFF]$/.test(cut)).toBe(false);
  });
});

describe('webUrl', () => {
  test.each([
    ['https://github.com/a/b', 'https://github.com/a/b'],
    ['http://example.com', 'http://example.com/'],
    [' https://x.example/p ', 'https://x.example/p'],
    ['javascript:alert(1)', null],
    ['JAVASCRIPT:alert(1)', null],
    ['data:text/html,hi', null],
    ['file:///etc/passwd', null],
    ['/relative', null],
    ['', null],
    [null, null],
    [42, null],
  ])('%j gives %j', (input, out) => expect(webUrl(input)).toBe(out));
});
