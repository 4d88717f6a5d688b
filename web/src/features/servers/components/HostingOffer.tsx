import { motion } from 'motion/react';
import { ArrowUpRight, Boxes, Globe, HardDrive, Server, ShieldCheck, ShoppingCart, Sparkles } from 'lucide-react';
import { openExternal } from '../../../bridge';
import { PANEL_BASE_URL } from '../../../config';
import { mergeClasses } from '../../../components/ui/mergeClasses';
import { panelPages, panelUrl } from '../../session/api/panelClient';

// The plans the offer shows; every button leads to the panel's pricing page.
const HOSTING_PLANS = [
  { name: 'Starter', priceEur: 6, memory: '4 GB RAM', slots: '10 players', recommended: false },
  { name: 'Modded', priceEur: 12, memory: '8 GB RAM', slots: '20 players', recommended: true },
  { name: 'Heavy', priceEur: 20, memory: '12 GB RAM', slots: '40 players', recommended: false },
] as const;

const openHosting = () => openExternal(panelUrl(panelPages.hosting));
const openPricing = () => openExternal(panelUrl(panelPages.pricing));

function panelHost(): string {
  try {
    return new URL(PANEL_BASE_URL).host;
  } catch {
    return PANEL_BASE_URL;
  }
}

export function HostingOffer() {
  const points = [
    { icon: Boxes, text: 'One-click Forge / Fabric / NeoForge' },
    { icon: HardDrive, text: 'From 4 GB RAM, scales with mods' },
    { icon: Globe, text: 'EU-grade infra, Helsinki + Falkenstein' },
    { icon: ShieldCheck, text: 'Free subdomain & auto backups' },
  ];
  return (
    <motion.section
      data-testid="hosting-offer"
      aria-label="Host a server"
      className="relative overflow-hidden rounded-3xl border border-ember-500/20 bg-gradient-to-br from-ember-700/25 via-ink-900/80 to-ink-950 p-8"
      initial={{ opacity: 0, y: 12 }}
      animate={{ opacity: 1, y: 0 }}
      transition={{ duration: 0.45, ease: 'easeOut' }}
    >
      <div aria-hidden className="pointer-events-none absolute -top-24 -right-24 h-72 w-72 rounded-full bg-ember-500/20 blur-3xl" />
      <div className="relative grid gap-8 lg:grid-cols-[1.4fr_1fr]">
        <div className="flex flex-col gap-4">
          <span className="inline-flex w-fit items-center gap-1.5 rounded-full border border-ember-500/30 bg-ember-500/10 px-3 py-1 text-[11px] font-semibold text-ember-200">
            <Sparkles className="h-3 w-3" aria-hidden />
            Optional · play with friends
          </span>
          <h2 className="font-display text-3xl font-extrabold tracking-tight text-white">
            Want to play with your <br />friends? Host a server.
          </h2>
          <p className="max-w-xl text-sm text-ink-100/80">
            You can keep using the launcher solo for free. If you&apos;d rather play your installed modpacks with friends, rent a hosted server from{' '}
            <span className="text-ember-300">{panelHost()}</span> — Forge, Fabric or NeoForge, deployed in under a minute.
          </p>
          <ul className="grid gap-2 sm:grid-cols-2">
            {points.map(({ icon: Icon, text }) => (
              <li key={text} className="flex items-center gap-2 text-[13px] text-ink-100">
                <Icon className="h-4 w-4 text-ember-300" aria-hidden />
                {text}
              </li>
            ))}
          </ul>
          <div className="flex flex-wrap gap-2">
            <button type="button" onClick={openHosting} className="ember-button">
              <ShoppingCart className="h-4 w-4" aria-hidden />
              Host a server
            </button>
            <button type="button" onClick={openPricing} className="inline-flex items-center gap-2 rounded-lg border border-white/10 bg-white/[0.03] px-4 py-2 text-sm font-medium text-ink-100 hover:text-white">
              See pricing
              <ArrowUpRight className="h-4 w-4" aria-hidden />
            </button>
          </div>
          <p className="text-xs text-ink-200">
            Not hosting today? Keep using the launcher — your modpacks live in <span className="text-ember-300">My Modpacks</span>.
          </p>
        </div>
        <div className="hidden flex-col gap-2 lg:flex">
          {HOSTING_PLANS.map((plan) => (
            <button
              key={plan.name}
              type="button"
              onClick={openPricing}
              className={mergeClasses(
                'relative rounded-xl border p-4 text-left transition-colors',
                plan.recommended ? 'border-ember-500/40 bg-ember-500/10' : 'border-white/8 bg-white/[0.03] hover:border-white/15',
              )}
            >
              {plan.recommended && (
                <span className="absolute top-3 right-3 rounded-full bg-ember-500 px-2 py-0.5 text-[10px] font-bold text-white">Popular</span>
              )}
              <div className="flex items-center gap-2 text-sm font-semibold text-white">
                <Server className="h-4 w-4 text-ember-300" aria-hidden />
                {plan.name}
              </div>
              <div className="mt-1 text-lg font-bold text-white">
                €{plan.priceEur} <span className="text-xs font-normal text-ink-200">/ month</span>
              </div>
              <div className="text-xs text-ink-200">{plan.memory} · {plan.slots}</div>
            </button>
          ))}
        </div>
      </div>
    </motion.section>
  );
}

export function HostAnotherServerBanner() {
  return (
    <motion.section
      data-testid="host-another"
      className="flex flex-wrap items-center justify-between gap-4 rounded-2xl border border-ember-500/15 bg-ember-500/[0.05] p-5"
      initial={{ opacity: 0, y: 8 }}
      animate={{ opacity: 1, y: 0 }}
      transition={{ duration: 0.35 }}
    >
      <div className="flex items-center gap-3">
        <span className="flex h-10 w-10 items-center justify-center rounded-xl border border-ember-500/30 bg-ember-500/10 text-ember-300">
          <Server className="h-5 w-5" aria-hidden />
        </span>
        <div>
          <div className="text-sm font-semibold text-white">Want another world for friends?</div>
          <div className="text-xs text-ink-200">Spin up a new hosted server on Tarnwicking — ready in under a minute.</div>
        </div>
      </div>
      <div className="flex items-center gap-3">
        <button type="button" onClick={openPricing} className="text-xs font-medium text-ember-300 hover:text-ember-200">See pricing</button>
        <button type="button" onClick={openHosting} className="ember-button">Host a server</button>
      </div>
    </motion.section>
  );
}

export function NoMatchingServers({ filter }: { filter: string }) {
  return (
    <div data-testid="no-matching" className="rounded-2xl border border-dashed border-white/10 p-8 text-center">
      <div className="text-[10px] font-semibold tracking-[0.28em] text-ember-500 uppercase">No matches</div>
      <div className="mt-1 text-base font-semibold text-white">No {filter} servers</div>
      <p className="mt-1 text-[13px] text-ink-200">Try a different filter or check back once provisioning is complete.</p>
    </div>
  );
}
