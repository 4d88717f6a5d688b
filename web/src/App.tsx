export { AppShell as App } from './features/shell/components/AppShell';
