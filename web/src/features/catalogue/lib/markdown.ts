// A project body is markdown from the mod platform; the drawer shows it as plain text.

/** Markdown reduced to readable text: headings, images, links, code, bold and tags removed. */
export function stripMarkdown(markdown: string): string {
  return markdown
    .replace(/^#{1,6}[^\S\n]+/gm, '')
    .replace(/!\[[^\]]*\]\([^)]*\)/g, '')
    .replace(/\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/`{1,3}([^`]*)`{1,3}/g, '$1')
    .replace(/\*\*([^*]+)\*\*/g, '$1')
    .replace(/\*([^*]+)\*/g, '$1')
    .replace(/<[^>]*>/g, '')
    .replace(/\r/g, '')
    .replace(/\n{3,}/g, '\n\n')
    .trim();
}

export const ABOUT_PREVIEW_UNITS = 380;

/**
 * The first `units` UTF-16 code units of a text, or one fewer when the cut would split a
 * surrogate pair (an emoji would otherwise end in a lone half).
 */
export function cutText(text: string, units: number = ABOUT_PREVIEW_UNITS): string {
  if (text.length <= units) return text;
  const last = text.charCodeAt(units - 1);
  const end = last >= 0xd800 && last <= 0xdbff ? units - 1 : units;
  return text.slice(0, end);
}
