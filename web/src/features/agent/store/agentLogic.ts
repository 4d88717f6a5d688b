import type { PanelErrorCode } from '../../session/api/panelClient';
import { DEFAULT_AGENT_GOAL, type TraceEntry } from './fixAgentRun';

export type TraceTone = 'sky' | 'emerald' | 'ember' | 'rose';

export const AGENT_ERROR_EXPLANATIONS: Partial<Record<PanelErrorCode, string>> = {
  AGENT_UPSTREAM: 'The LLM provider is unavailable or out of credits right now. Try again in a few minutes.',
  AGENT_ERROR: 'The agent crashed mid-run. The error below tells us where to look.',
  UNAUTHORIZED: 'Your launcher session expired. Sign back in to run the agent.',
  FORBIDDEN_OR_NOT_FOUND: "This server isn't owned by your account, or it has been deleted.",
};

/** The goal sent for a run: the typed text trimmed, or the default when nothing is left. */
export function goalToRun(text: string): string {
  const trimmed = text.trim();
  return trimmed === '' ? DEFAULT_AGENT_GOAL : trimmed;
}

export function traceChip(entry: Pick<TraceEntry, 'kind' | 'tool'>): { label: string; tone: TraceTone } {
  const tool = typeof entry.tool === 'string' && entry.tool !== '' ? entry.tool : '—';
  switch (entry.kind) {
    case 'tool_call': return { label: `tool: ${tool}`, tone: 'sky' };
    case 'tool_result': return { label: `result: ${tool}`, tone: 'emerald' };
    case 'assistant_text': return { label: 'assistant', tone: 'ember' };
    case 'error': return { label: 'error', tone: 'rose' };
    default: return { label: 'error', tone: 'ember' };
  }
}

// JSON.stringify(undefined) is undefined, not text: a missing value is written as null.
function jsonText(value: unknown, indent?: number): string {
  try {
    return JSON.stringify(value === undefined ? null : value, null, indent) ?? 'null';
  } catch {
    return String(value);
  }
}

/** One line for a collapsed trace entry: its text, else the call's arguments or the result. */
export function traceSummary(entry: TraceEntry): string {
  if (typeof entry.text === 'string') return entry.text;
  return jsonText(entry.kind === 'tool_call' ? entry.args : entry.result);
}

export function traceDetail(entry: TraceEntry): string {
  return jsonText(entry, 2);
}

export function durationText(iterations: unknown, durationSeconds: unknown): string {
  const seconds = typeof durationSeconds === 'number' && Number.isFinite(durationSeconds) ? durationSeconds.toFixed(1) : '—';
  return `${String(iterations)} iterations · ${seconds} s`;
}
