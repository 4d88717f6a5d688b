import type { ReactNode } from 'react';
import { motion } from 'motion/react';
import { ExternalLink } from 'lucide-react';
import { openExternal } from '../../../bridge';
import { panelServersUrl } from '../store/library';

export interface PlaceholderViewProps {
  eyebrow: string;
  title: string;
  description: string;
  icon: ReactNode;
  ctaLabel?: string;
  ctaHref?: string;
  bullets?: string[];
}

/** A simple page for tabs without content of their own. */
export function PlaceholderView({ eyebrow, title, description, icon, ctaLabel = 'Open web panel', ctaHref, bullets }: PlaceholderViewProps) {
  return (
    <motion.div
      initial={{ opacity: 0, y: 12 }}
      animate={{ opacity: 1, y: 0 }}
      transition={{ duration: 0.4, ease: 'easeOut' }}
      className="relative overflow-hidden rounded-2xl border border-white/5 bg-white/[0.02] p-8 shadow-glass"
    >
      <div aria-hidden className="pointer-events-none absolute -right-24 -top-24 h-64 w-64 rounded-full bg-radial-ember opacity-60 blur-2xl" />
      <div className="relative">
        <div className="flex h-14 w-14 items-center justify-center rounded-2xl border border-ember-500/30 bg-ember-500/10 text-ember-300">{icon}</div>
        <div className="mt-5 text-[11px] font-semibold uppercase tracking-[0.24em] text-ember-400">{eyebrow}</div>
        <h1 className="mt-1 font-display text-3xl font-bold text-white">{title}</h1>
        <p className="mt-3 max-w-2xl text-sm text-ink-200">{description}</p>
        {bullets && bullets.length > 0 && (
          <ul className="mt-6 grid grid-cols-1 gap-3 md:grid-cols-2">
            {bullets.map((b, i) => (
              <li key={i} className="flex items-center gap-3 rounded-xl border border-white/5 bg-white/[0.02] px-4 py-3 text-sm text-ink-100">
                <span aria-hidden className="h-1.5 w-1.5 shrink-0 rounded-full bg-ember-500" />
                {b}
              </li>
            ))}
          </ul>
        )}
        <button type="button" onClick={() => openExternal(ctaHref ?? panelServersUrl())} className="ember-button mt-8">
          <ExternalLink className="h-4 w-4" aria-hidden />
          {ctaLabel}
        </button>
      </div>
    </motion.div>
  );
}
