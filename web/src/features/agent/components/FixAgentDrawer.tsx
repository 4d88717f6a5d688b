import { useState } from 'react';
import { Dialog, DialogContent, DialogTitle } from '../../../components/ui/Dialog';
import { Bot, Play, RotateCcw, Square, X } from 'lucide-react';
import type { ServerSummary } from '../../session/api/panelClient';
import { goalToRun } from '../store/agentLogic';
import { DEFAULT_AGENT_GOAL, type AgentRunState } from '../store/fixAgentRun';
import { AgentResultView, AgentRunError, AgentWorking } from './AgentPieces';

export interface FixAgentDrawerProps {
  open: boolean;
  server: ServerSummary | null;
  state: AgentRunState;
  onClose: () => void;
  onRun: (goal: string) => void;
  onCancel: () => void;
  onReset: () => void;
}

export function FixAgentDrawer(props: FixAgentDrawerProps) {
  const { open, state, onClose } = props;
  const running = state.kind === 'running';
  return (
    <Dialog open={open} onOpenChange={(next) => { if (!next && !running) onClose(); }}>
      <DialogContent
        level={{ backdrop: 40, panel: 50 }}
        placement="right"
        backdropTestId="agent-backdrop"
        backdropClassName="bg-black/60"
        data-testid="agent-drawer"
        className="flex max-w-[42rem] flex-col"
        motion={{
          initial: { x: '100%' },
          animate: { x: 0 },
          exit: { x: '100%' },
          transition: { type: 'spring', stiffness: 320, damping: 36 },
        }}
      >
        <DrawerContent {...props} />
      </DialogContent>
    </Dialog>
  );
}

// Mounted only while the drawer is open, so the goal goes back to the default on every close.
function DrawerContent({ server, state, onClose, onRun, onCancel, onReset }: FixAgentDrawerProps) {
  const [goal, setGoal] = useState(DEFAULT_AGENT_GOAL);
  const running = state.kind === 'running';
  return (
    <>
      <header className="flex items-start gap-3 border-b border-white/5 p-5">
        <span className="flex h-10 w-10 shrink-0 items-center justify-center rounded-xl border border-ember-500/30 bg-ember-500/10 text-ember-300">
          <Bot className="h-5 w-5" aria-hidden />
        </span>
        <div className="min-w-0 flex-1">
          <div className="text-[10px] font-semibold tracking-[0.28em] text-ember-500 uppercase">Modpack fix agent</div>
          <DialogTitle className="truncate text-lg font-semibold text-white">{server?.name ?? '—'}</DialogTitle>
          <p className="truncate text-xs text-ink-200">
            Runs on the Tarnwicking panel next to your server — has direct access to the server-dir, recipe DB and validate harness.
          </p>
        </div>
        <button type="button" aria-label="Close" onClick={() => { if (!running) onClose(); }} className="icon-button">
          <X className="h-4 w-4" aria-hidden />
        </button>
      </header>
      <div className="scrollbar-ember flex flex-1 flex-col gap-5 overflow-y-auto p-5">
        <section className="flex flex-col gap-2">
          <label htmlFor="agent-goal" className="text-[11px] font-semibold tracking-wider text-ink-200 uppercase">Goal</label>
          <textarea
            id="agent-goal"
            rows={2}
            value={goal}
            disabled={running}
            onChange={(e) => setGoal(e.target.value)}
            className="resize-none rounded-lg border border-white/8 bg-white/[0.02] px-3 py-2 text-[13px] text-white outline-none focus:border-ember-500/40 disabled:opacity-60"
          />
          <div className="flex flex-wrap items-center gap-2">
            {running ? (
              <button
                key="cancel"
                type="button"
                onClick={onCancel}
                className="inline-flex items-center gap-2 rounded-lg border border-rose-500/30 bg-rose-500/10 px-4 py-2 text-sm font-medium text-rose-200 hover:bg-rose-500/20"
              >
                <Square className="h-4 w-4" aria-hidden />
                Cancel run
              </button>
            ) : (
              <button key="run" type="button" onClick={() => onRun(goalToRun(goal))} className="ember-button">
                <Play className="h-4 w-4" aria-hidden />
                Run agent
              </button>
            )}
            {state.kind === 'done' && (
              <button
                type="button"
                onClick={onReset}
                className="inline-flex items-center gap-2 rounded-lg border border-white/10 bg-white/[0.03] px-4 py-2 text-sm font-medium text-ink-100 hover:text-white"
              >
                <RotateCcw className="h-4 w-4" aria-hidden />
                Run again
              </button>
            )}
          </div>
          <p className="text-[11px] text-ink-200">Sync request; typical 5–30 s. Max 40 iterations, 600 s budget.</p>
        </section>
        {state.kind === 'error' && <AgentRunError code={state.code} message={state.message} />}
        {state.kind === 'running' && <AgentWorking />}
        {state.kind === 'done' && <AgentResultView result={state.result} />}
      </div>
    </>
  );
}
