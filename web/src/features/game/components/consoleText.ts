import type { LogLine, McInstallProgress } from '../../../bridge';
import type { GameSessionState } from '../store/gameSession';

export type Tone = 'ok' | 'warn' | 'danger' | 'neutral';

/** The status chip's text and tone. */
export function statusChip(session: GameSessionState | null): { label: string; tone: Tone } {
  if (!session) return { label: 'Idle', tone: 'neutral' };
  switch (session.kind) {
    case 'starting':
      return { label: 'Starting…', tone: 'warn' };
    case 'running':
      return { label: `Running · PID ${session.pid}`, tone: 'ok' };
    case 'exited':
      return { label: `Exited (code ${session.code ?? '?'})`, tone: session.code === 0 ? 'ok' : 'warn' };
    case 'killed':
      return { label: 'Killed', tone: 'warn' };
    case 'error':
      return { label: session.message, tone: 'danger' };
  }
}

/** The clipboard form of the output: a three-character prefix, a blank, the text. */
export function copyText(lines: readonly Pick<LogLine, 'kind' | 'line'>[]): string {
  return lines.map((l) => `${l.kind === 'system' ? '[•]' : l.kind === 'stderr' ? '[!]' : '  '} ${l.line}`).join('\n');
}

export function installLabel(p: McInstallProgress): string {
  switch (p.phase) {
    case 'manifest': return 'Resolving Minecraft version';
    case 'client': return 'Downloading Minecraft client';
    case 'libraries': return `Downloading libraries (${p.current}/${p.total})`;
    case 'assets': return `Downloading assets (${p.current}/${p.total})`;
    default: return p.phase;
  }
}

/** The strip's bar width in per cent; a phase without a count shows a token 10 %. */
export function installPercent(p: McInstallProgress): number {
  return p.total > 0 ? Math.min(100, Math.round((p.current / p.total) * 100)) : 10;
}
