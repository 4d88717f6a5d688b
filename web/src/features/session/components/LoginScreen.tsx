import { useState, type FormEvent } from 'react';
import { motion } from 'motion/react';
import { Eye, EyeOff, Library, Radio, Server } from 'lucide-react';
import { openExternal } from '../../../bridge';
import { Backdrop } from '../../../components/ui/Backdrop';
import { Logo } from '../../../components/ui/Logo';
import { panelPages, panelUrl } from '../api/panelClient';

export interface LoginScreenProps {
  onSubmit: (email: string, password: string) => Promise<void>;
  onPreview: () => void;
  error?: string | null;
  /** The e-mail to show at first: the shell hands back the one of a failed attempt. */
  initialEmail?: string;
}

export function LoginScreen({ onSubmit, onPreview, error, initialEmail = '' }: LoginScreenProps) {
  const [email, setEmail] = useState(initialEmail);
  const [password, setPassword] = useState('');
  const [showPassword, setShowPassword] = useState(false);
  const disabled = email.trim() === '' || password === '';

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (disabled) return;
    void onSubmit(email.trim(), password);
  };

  return (
    <div className="relative flex h-full items-center justify-center overflow-auto p-6">
      <Backdrop />
      <motion.div
        initial={{ opacity: 0, y: 16 }}
        animate={{ opacity: 1, y: 0 }}
        transition={{ duration: 0.55, ease: 'easeOut' }}
        className="grid w-full max-w-[64rem] overflow-hidden rounded-2xl border border-white/5 bg-ink-900/80 shadow-glass backdrop-blur-xl lg:grid-cols-[1.05fr_1fr]"
      >
        <section className="relative hidden flex-col gap-6 bg-gradient-to-br from-ember-700/25 via-ink-950 to-ink-950 p-10 lg:flex">
          <div className="flex items-center gap-3">
            <Logo size={42} />
            <div className="leading-tight">
              <div className="font-display text-lg font-extrabold tracking-tight text-white">TARNWICKING</div>
              <div className="text-[10px] font-semibold uppercase tracking-[0.28em] text-ember-500">Launcher</div>
            </div>
          </div>
          <div className="flex justify-center py-2">
            <Logo size={210} animated />
          </div>
          <h2 className="font-display text-3xl font-extrabold tracking-tight text-white">DISCOVER. INSTALL. PLAY.</h2>
          <p className="text-[13px] text-ink-100/75">
            Free modpack launcher for modded Minecraft. Browse, install, and play thousands of packs — straight from your desktop.
          </p>
          <ul className="flex flex-col gap-2 text-[13px] text-ink-100/80">
            <li className="flex items-center gap-2"><Radio className="h-4 w-4 text-ember-400" aria-hidden />Live Modrinth catalogue</li>
            <li className="flex items-center gap-2"><Library className="h-4 w-4 text-ember-400" aria-hidden />Your library, downloads, quick-play</li>
            <li className="flex items-center gap-2"><Server className="h-4 w-4 text-ember-400" aria-hidden />Hosting via Tarnwicking (optional, for friends)</li>
          </ul>
        </section>

        <section className="flex flex-col gap-5 p-10">
          <div>
            <div className="text-[10px] font-semibold uppercase tracking-[0.28em] text-ember-500">Sign in or skip</div>
            <h1 className="mt-1 font-display text-2xl font-extrabold tracking-tight text-white">Welcome to the launcher</h1>
            <p className="mt-2 text-[13px] text-ink-100/75">
              Already host with us? Sign in to manage your servers.{' '}
              <span className="text-ember-400">Just here to play?</span> Hit Preview and dive straight in.
            </p>
          </div>
          <form className="flex flex-col gap-4" onSubmit={submit} noValidate>
            <label className="flex flex-col gap-1.5">
              <span className="text-[10px] font-semibold uppercase tracking-wider text-ink-200">Email</span>
              <input
                type="email"
                name="email"
                autoComplete="email"
                placeholder="you@example.com"
                value={email}
                onChange={(e) => setEmail(e.target.value)}
                className="rounded-lg border border-white/10 bg-white/[0.03] px-3 py-2.5 text-sm text-white outline-none placeholder:text-ink-200 focus:border-ember-500/60"
              />
            </label>
            <label className="flex flex-col gap-1.5">
              <span className="text-[10px] font-semibold uppercase tracking-wider text-ink-200">Password</span>
              <span className="relative flex">
                <input
                  type={showPassword ? 'text' : 'password'}
                  name="password"
                  autoComplete="current-password"
                  placeholder="••••••••"
                  value={password}
                  onChange={(e) => setPassword(e.target.value)}
                  className="w-full rounded-lg border border-white/10 bg-white/[0.03] px-3 py-2.5 pr-10 text-sm text-white outline-none placeholder:text-ink-200 focus:border-ember-500/60"
                />
                <button
                  type="button"
                  aria-label={showPassword ? 'Hide password' : 'Show password'}
                  onClick={() => setShowPassword((v) => !v)}
                  className="absolute right-2 top-1/2 -translate-y-1/2 rounded p-1 text-ink-200 hover:text-white"
                >
                  {showPassword ? <EyeOff className="h-4 w-4" aria-hidden /> : <Eye className="h-4 w-4" aria-hidden />}
                </button>
              </span>
            </label>
            {error && (
              <div role="alert" className="rounded-lg border border-rose-500/30 bg-rose-500/10 px-3 py-2 text-[13px] text-rose-200">
                {error}
              </div>
            )}
            <button type="submit" disabled={disabled} className="ember-button disabled:cursor-default disabled:opacity-50">
              Sign in
            </button>
          </form>
          <button
            type="button"
            onClick={onPreview}
            className="rounded-lg border border-white/10 bg-white/[0.02] px-4 py-2.5 text-sm font-medium text-ink-100 transition-colors hover:border-ember-500/40 hover:text-white"
          >
            Continue without an account
          </button>
          <div className="flex justify-between text-xs text-ink-200">
            <button type="button" className="hover:text-ember-300" onClick={() => openExternal(panelUrl(panelPages.forgotPassword))}>
              Forgot password?
            </button>
            <button type="button" className="hover:text-ember-300" onClick={() => openExternal(panelUrl(panelPages.register))}>
              Need an account?
            </button>
          </div>
        </section>
      </motion.div>
    </div>
  );
}
