import { MODRINTH_SITE_BASE, PANEL_BASE_URL } from '../../../config';
import type { TabId } from '../../preferences/store/preferences';

export type HeroTarget = { kind: 'tab'; tab: TabId } | { kind: 'external'; url: string };

export interface HeroSlide {
  id: string;
  title: [string, string];
  body: string;
  cta: string;
  target: HeroTarget;
}

export const siteAddress = MODRINTH_SITE_BASE.replace(/^https?:\/\//, '');

export const HERO_SLIDES: readonly HeroSlide[] = [
  {
    id: 'discover-install-play',
    title: ['DISCOVER. INSTALL.', 'PLAY.'],
    body: 'Your home for modded Minecraft. Browse thousands of Modrinth modpacks, install with one click, and jump straight into the game.',
    cta: 'Browse modpacks',
    target: { kind: 'tab', tab: 'browse' },
  },
  {
    id: 'fresh-updates',
    title: ['MODPACKS UPDATED', 'EVERY HOUR.'],
    body: 'New versions of Create, ATM, RLCraft and friends drop constantly. Track what changed, then update with a click.',
    cta: "See what's new",
    target: { kind: 'tab', tab: 'browse' },
  },
  {
    id: 'play-with-friends',
    title: ['WANT TO PLAY WITH', 'YOUR FRIENDS?'],
    body: 'Rent a hosted server for your modpack on Tarnwicking — Forge, Fabric or NeoForge, deployed in under a minute.',
    cta: 'Host a server',
    target: { kind: 'external', url: `${PANEL_BASE_URL}/minecraft-modpack-hosting` },
  },
  {
    id: 'your-library',
    title: ['YOUR PACKS,', 'ALWAYS READY.'],
    body: 'Installed modpacks, downloads and quick-play actions live in one tidy library on your desktop.',
    cta: 'Open library',
    target: { kind: 'tab', tab: 'modpacks' },
  },
  {
    id: 'modrinth-powered',
    title: ['THOUSANDS OF', 'MODPACKS.'],
    body: `Open ecosystem, public API, no walled garden — the launcher pulls live data from ${siteAddress}.`,
    cta: 'Start exploring',
    target: { kind: 'tab', tab: 'browse' },
  },
];

export const SLIDE_INTERVAL_MS = 7_000;

/**
 * Automatic steps after the user last touched the window (pointer, keys, wheel): one round,
 * each slide seen once. Then the carousel rests until the next touch, since every change of
 * slide costs the web view a second of frames.
 */
export const AUTO_STEPS = HERO_SLIDES.length - 1;
