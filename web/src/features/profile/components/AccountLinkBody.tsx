import { useEffect, useState } from 'react';
import { Check, Copy, ExternalLink, LoaderCircle, RotateCcw, TriangleAlert } from 'lucide-react';
import { openExternal, type DeviceCodeStart } from '../../../bridge';
import { mergeClasses } from '../../../components/ui/mergeClasses';
import { SIGN_IN_INTERRUPTED, type AccountLinkPhase } from '../store/minecraftAccount';
import { countdownText, secondsLeft, signInPageUrl } from '../store/profileLogic';

export const CODE_COPIED_MS = 1500;

function Countdown({ startedAt, expiresIn }: { startedAt: number; expiresIn: number }) {
  const [left, setLeft] = useState(expiresIn);
  useEffect(() => {
    const timer = setInterval(() => setLeft(secondsLeft(startedAt, expiresIn, Date.now())), 1000);
    return () => clearInterval(timer);
  }, [startedAt, expiresIn]);
  return <span data-testid="code-expiry">Expires in {countdownText(left)}</span>;
}

function CopyCode({ code }: { code: string }) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), CODE_COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(code);
      setCopied(true);
    } catch {
      // A refused clipboard leaves the button as it was.
    }
  };
  return (
    <button
      type="button"
      onClick={() => void copy()}
      className={mergeClasses(
        'inline-flex items-center gap-1.5 rounded-md border px-2.5 py-1 text-xs font-medium',
        copied ? 'border-emerald-500/30 bg-emerald-500/10 text-emerald-300' : 'border-white/10 bg-white/[0.04] text-ink-100 hover:text-white',
      )}
    >
      {copied ? <Check className="h-3.5 w-3.5" aria-hidden /> : <Copy className="h-3.5 w-3.5" aria-hidden />}
      {copied ? 'Copied' : 'Copy'}
    </button>
  );
}

function Polling({ code, startedAt, onCancel }: { code: DeviceCodeStart; startedAt: number; onCancel: () => void }) {
  const steps = ['Open the Microsoft sign-in page', 'Enter the code below when asked', 'Sign in with the account that owns Minecraft'];
  return (
    <div className="flex flex-col gap-4">
      <ol className="flex flex-col gap-2">
        {steps.map((s, i) => (
          <li key={s} className="flex items-center gap-2.5 text-[13px] text-ink-100">
            <span className="flex h-5 w-5 items-center justify-center rounded-full border border-ember-500/40 bg-ember-500/10 text-[11px] font-semibold text-ember-200">{i + 1}</span>
            {s}
          </li>
        ))}
      </ol>
      <div className="rounded-xl border border-white/10 bg-black/30 p-4">
        <div className="flex items-center justify-between">
          <span className="text-[10px] font-semibold tracking-wider text-ink-200 uppercase">Code</span>
          <CopyCode code={code.userCode} />
        </div>
        <div data-testid="user-code" className="mt-2 font-mono text-2xl font-bold tracking-[0.3em] text-white">{code.userCode}</div>
        <div className="mt-1 text-xs text-ink-200">
          <Countdown startedAt={startedAt} expiresIn={code.expiresIn} />
        </div>
      </div>
      <button
        type="button"
        onClick={() => {
          const url = signInPageUrl(code.verificationUri);
          if (url !== null) openExternal(url);
        }}
        className="ember-button w-full"
      >
        <ExternalLink className="h-4 w-4" aria-hidden />
        Open Microsoft sign-in
      </button>
      <div className="flex items-center justify-between text-xs text-ink-200">
        <span className="flex items-center gap-2">
          <LoaderCircle className="h-3.5 w-3.5 animate-spin" aria-hidden />
          Waiting for sign-in…
        </span>
        <button type="button" onClick={onCancel} className="text-ink-100 underline-offset-2 hover:text-white hover:underline">Cancel</button>
      </div>
    </div>
  );
}

export interface AccountLinkBodyProps {
  phase: AccountLinkPhase;
  onCancel: () => void;
  onClose: () => void;
  onRetry: () => void;
  interrupted?: boolean;
}

/** What the account dialog shows for each phase of the sign-in. */
export function AccountLinkBody({ phase, onCancel, onClose, onRetry, interrupted = false }: AccountLinkBodyProps) {
  // Only until a new sign-in starts: its own phases take over from there.
  if (interrupted && (phase.kind === 'idle' || phase.kind === 'linked')) {
    return (
      <div className="flex flex-col gap-4">
        <div data-testid="link-interrupted" role="status" className="flex items-start gap-2 rounded-xl border border-amber-500/30 bg-amber-500/10 p-3 text-[13px] text-amber-100">
          <RotateCcw className="mt-0.5 h-4 w-4 shrink-0 text-amber-300" aria-hidden />
          <span className="min-w-0 flex-1">{SIGN_IN_INTERRUPTED}</span>
        </div>
        <button type="button" onClick={onRetry} className="ember-button w-full">Start again</button>
      </div>
    );
  }
  switch (phase.kind) {
    case 'starting':
      return (
        <div data-testid="link-starting" className="flex items-center gap-2 py-4 text-[13px] text-ink-100">
          <LoaderCircle className="h-4 w-4 animate-spin" aria-hidden />
          Requesting sign-in code…
        </div>
      );
    case 'polling':
      return <Polling code={phase.deviceCode} startedAt={phase.startedAt} onCancel={onCancel} />;
    case 'linked':
      return (
        <div className="flex flex-col gap-4">
          <div data-testid="link-linked" className="flex items-center gap-2 rounded-xl border border-emerald-500/30 bg-emerald-500/10 p-3 text-[13px] text-emerald-200">
            <Check className="h-4 w-4 shrink-0" aria-hidden />
            <span>Linked as <strong>{phase.profile.name}</strong></span>
          </div>
          <p className="text-[13px] text-ink-100/80">
            You&apos;re ready to play. Your Minecraft profile will be used to authenticate with servers when the launch flow ships.
          </p>
          <button type="button" onClick={onClose} className="ember-button w-full">Done</button>
        </div>
      );
    case 'error':
      return (
        <div className="flex flex-col gap-4">
          <div data-testid="link-error" role="alert" className="flex items-start gap-2 rounded-xl border border-rose-500/30 bg-rose-500/10 p-3 text-[13px] text-rose-200">
            <TriangleAlert className="mt-0.5 h-4 w-4 shrink-0" aria-hidden />
            <span className="min-w-0 flex-1 break-words">
              <span data-testid="link-error-text" className="block">{phase.error}</span>
              {phase.detail && (
                // The back end's own words, for a bug report: selectable, out of the way until asked for.
                <details data-testid="link-error-details" className="mt-1.5 text-[11px] text-rose-200/75">
                  <summary className="cursor-pointer select-none font-medium hover:text-rose-100">Details</summary>
                  <span data-testid="link-error-detail"
                    className="scrollbar-ember mt-1 block max-h-32 overflow-y-auto whitespace-pre-wrap break-all select-text font-mono">
                    {phase.detail}
                  </span>
                </details>
              )}
            </span>
          </div>
          <button type="button" onClick={onRetry} className="ember-button w-full">Try again</button>
        </div>
      );
    default:
      return null;
  }
}
