import type { Overview } from '../api/panelClient';

/** The built-in overview of the preview session; its token never reaches the panel. */
export const PreviewOverview: Overview = Object.freeze({
  session: Object.freeze({ token: 'sample-bearer', email: 'preview@example.invalid', username: 'preview-user' }),
  servers: Object.freeze([
    Object.freeze({
      id: 'srv_1', name: 'Better MC Server', game: 'Minecraft: Java', version: '1.21.1', software: 'Forge',
      region: 'Helsinki, Finland', status: 'online', playersOnline: 3, playersMax: 10, ramGb: 8, ip: 'play.preview.invalid',
    }),
    Object.freeze({
      id: 'srv_2', name: 'ATM 9 Test Realm', game: 'Minecraft: Java', version: '1.20.1', software: 'NeoForge',
      region: 'Helsinki, Finland', status: 'provisioning', playersOnline: 0, playersMax: 20, ramGb: 12, ip: 'atm9.preview.invalid',
    }),
  ]) as Overview['servers'],
  subscription: Object.freeze({ status: 'active', monthlyPriceEur: 12, renewsAt: '2026-06-12', source: 'Stripe' }),
}) as Overview;
