import { memo, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { AnimatePresence, motion } from 'motion/react';
import { ChevronDown, Copy, Eraser, Square, Terminal, X } from 'lucide-react';
import type { McInstallProgress } from '../../../bridge';
import { mergeClasses } from '../../../components/ui/mergeClasses';
import { canStop, type ConsoleLine, type GameSessionState } from '../store/gameSession';
import { copyText, installLabel, installPercent, statusChip, type Tone } from './consoleText';

export interface GameConsoleProps {
  open: boolean;
  session: GameSessionState | null;
  lines: ConsoleLine[];
  install: McInstallProgress | null;
  onClose: () => void;
  onKill: () => void;
  onClear: () => void;
}

// Closer than this to the end of the output counts as "at the bottom".
const STICK_PX = 24;

const TONES: Record<Tone, string> = {
  ok: 'border-emerald-400/30 bg-emerald-400/10 text-emerald-200',
  warn: 'border-amber-400/30 bg-amber-400/10 text-amber-200',
  danger: 'border-rose-400/30 bg-rose-400/10 text-rose-200',
  neutral: 'border-white/10 bg-white/5 text-white/60',
};

export function GameConsole(props: GameConsoleProps) {
  return (
    <AnimatePresence>
      {props.open && <ConsolePanel key="console" {...props} />}
    </AnimatePresence>
  );
}

function ConsolePanel({ session, lines, install, onClose, onKill, onClear }: GameConsoleProps) {
  const [autoScroll, setAutoScroll] = useState(true);
  const boxRef = useRef<HTMLDivElement>(null);
  const chip = statusChip(session);

  useLayoutEffect(() => {
    const box = boxRef.current;
    if (autoScroll && box) box.scrollTop = box.scrollHeight;
  }, [lines, autoScroll]);

  const onScroll = () => {
    const box = boxRef.current;
    if (!box) return;
    setAutoScroll(box.scrollHeight - box.scrollTop - box.clientHeight < STICK_PX);
  };

  const copy = () => {
    try {
      navigator.clipboard.writeText(copyText(lines)).catch(() => {});
    } catch {
      // No clipboard: nothing to copy into.
    }
  };

  return (
    <motion.section
      role="region"
      aria-label="Game console"
      data-testid="game-console"
      initial={{ y: '100%' }}
      animate={{ y: 0 }}
      exit={{ y: '100%' }}
      transition={{ type: 'spring', stiffness: 260, damping: 30 }}
      className="fixed inset-x-0 bottom-0 z-40 flex h-[44vh] min-h-[280px] flex-col border-t border-white/10 bg-ink-950/95 shadow-[0_-24px_60px_-12px_rgba(0,0,0,0.85)] backdrop-blur-xl"
    >
      <header className="flex items-center gap-3 px-5 py-3">
        <div className="flex h-9 w-9 items-center justify-center rounded-lg border border-ember-500/30 bg-ember-500/10 text-ember-300">
          <Terminal className="h-4 w-4" aria-hidden />
        </div>
        <div className="min-w-0">
          <div className="text-[10px] font-semibold uppercase tracking-[0.24em] text-ember-400">Game console</div>
          <div data-testid="console-session" className="truncate font-mono text-xs text-ink-200">{session?.sessionId ?? '—'}</div>
        </div>
        <span data-testid="console-status" data-tone={chip.tone} title={chip.label}
          className={mergeClasses('ml-2 max-w-[40%] truncate rounded-full border px-2.5 py-0.5 text-[11px] font-semibold', TONES[chip.tone])}>
          {chip.label}
        </span>
        <div className="ml-auto flex items-center gap-1.5">
          <ConsoleButton label="Auto-scroll" icon={<ChevronDown className="h-3.5 w-3.5" aria-hidden />} pressed={autoScroll}
            onClick={() => setAutoScroll((v) => !v)} className={autoScroll ? 'border-ember-500/40 bg-ember-500/10 text-ember-300' : undefined} />
          <ConsoleButton label="Copy" icon={<Copy className="h-3.5 w-3.5" aria-hidden />} onClick={copy} />
          <ConsoleButton label="Clear" icon={<Eraser className="h-3.5 w-3.5" aria-hidden />} onClick={onClear} />
          {canStop(session) && (
            <ConsoleButton label="Stop" icon={<Square className="h-3.5 w-3.5" aria-hidden />} onClick={onKill}
              className="border-rose-500/40 bg-rose-500/10 text-rose-200 hover:bg-rose-500/20" />
          )}
          <ConsoleButton label="Close" icon={<X className="h-3.5 w-3.5" aria-hidden />} onClick={onClose} />
        </div>
      </header>
      {session?.kind === 'starting' && install && <ConsoleInstallStrip install={install} />}
      <div
        ref={boxRef}
        onScroll={onScroll}
        data-testid="console-output"
        className="scrollbar-ember mx-5 mb-4 flex-1 overflow-y-auto rounded-lg border border-white/5 bg-black/80 px-3 py-2 font-mono text-[12px] leading-5"
      >
        {lines.length === 0 ? (
          <div className="text-ink-300">Console is empty. Output appears here once the launch starts…</div>
        ) : (
          chunksOf(lines).map((c) => <ConsoleChunk key={c.id} lines={c.lines} />)
        )}
      </div>
    </motion.section>
  );
}

// Rows go in chunks of CHUNK_LINES by their keys, so a chunk keeps its rows while older lines
// fall off and newer ones come. A chunk out of sight is neither laid out nor painted: a flood
// replaces all 500 rows several times a second, and only the few in view need the work. Its
// stand-in height is that of a chunk of one-line rows, the usual case; once drawn, it keeps
// its own.
const CHUNK_LINES = 50;

interface Chunk {
  id: number;
  lines: ConsoleLine[];
}

export function chunksOf(lines: readonly ConsoleLine[]): Chunk[] {
  const out: Chunk[] = [];
  for (const line of lines) {
    const id = Math.floor(line.key / CHUNK_LINES);
    const last = out[out.length - 1];
    if (last && last.id === id) last.lines.push(line);
    else out.push({ id, lines: [line] });
  }
  return out;
}

// Rows never change once shown: a chunk with the same first and last row is the same chunk.
const ConsoleChunk = memo(function ConsoleChunk({ lines }: { lines: ConsoleLine[] }) {
  return (
    <div className="[contain-intrinsic-size:auto_1000px] [content-visibility:auto]">
      {lines.map((l) => <ConsoleLineRow key={l.key} line={l} />)}
    </div>
  );
}, (a, b) => a.lines.length === b.lines.length && a.lines[0] === b.lines[0] && a.lines[a.lines.length - 1] === b.lines[b.lines.length - 1]);

const PREFIX: Record<ConsoleLine['kind'], string> = { system: '•', stderr: '!', stdout: '›' };
const TEXT_CLASS: Record<ConsoleLine['kind'], string> = {
  system: 'whitespace-pre-wrap break-words text-ember-300',
  stderr: 'whitespace-pre-wrap break-words text-rose-300',
  stdout: 'whitespace-pre-wrap break-words text-ink-100',
};

function ConsoleLineRow({ line }: { line: ConsoleLine }) {
  return (
    <div data-testid="console-line" data-kind={line.kind} className="flex gap-2">
      <span aria-hidden className="select-none text-ink-300">{PREFIX[line.kind]}</span>
      <span className={TEXT_CLASS[line.kind]}>{line.line}</span>
    </div>
  );
}

function ConsoleInstallStrip({ install }: { install: McInstallProgress }) {
  return (
    <div data-testid="console-install" className="mx-5 mb-3">
      <div className="flex items-center justify-between gap-4 text-[11px]">
        <span className="font-semibold text-ink-100">{installLabel(install)}</span>
        <span className="max-w-[50%] truncate font-mono text-[10px] text-ink-300">{install.detail}</span>
      </div>
      <div className="mt-1.5 h-1 overflow-hidden rounded-full bg-white/5">
        <div data-testid="console-install-bar" className="h-full rounded-full bg-ember-500 transition-[width] duration-200"
          style={{ width: `${installPercent(install)}%` }} />
      </div>
    </div>
  );
}

function ConsoleButton({ label, icon, onClick, className, pressed }: {
  label: string;
  icon: ReactNode;
  onClick: () => void;
  className?: string;
  pressed?: boolean;
}) {
  return (
    <button
      type="button"
      title={label}
      aria-label={label}
      aria-pressed={pressed}
      onClick={onClick}
      className={mergeClasses(
        'inline-flex items-center gap-1.5 rounded-md border border-white/10 bg-white/[0.03] px-2.5 py-1.5 text-[11px] font-medium text-ink-100 transition-colors hover:bg-white/[0.07]',
        className,
      )}
    >
      {icon}
      <span>{label}</span>
    </button>
  );
}
