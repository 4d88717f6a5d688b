/**
 * The time of an answer that is no longer current, as the user reads a clock: the time alone
 * when it is from today, with the day before it otherwise.
 */
export function asOfTime(at: number, now: number = Date.now()): string {
  const then = new Date(at);
  const time = then.toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit' });
  if (then.toDateString() === new Date(now).toDateString()) return time;
  return `${then.toLocaleDateString(undefined, { month: 'short', day: 'numeric' })}, ${time}`;
}
