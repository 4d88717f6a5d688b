import { Component, type ErrorInfo, type ReactNode } from 'react';
import { TriangleAlert } from 'lucide-react';
import { ViewAttempt } from './lazyView';

interface ViewBoundaryProps {
  /** The tab's name, for the message. */
  label: string;
  children: ReactNode;
}

interface ViewBoundaryState {
  error: Error | null;
  /** This draw of the view; "Try again" starts a new one. */
  attempt: object;
}

/**
 * Keeps a fault while drawing one view inside that view. Without it React unmounts the whole
 * page, and the window goes blank with the sidebar, the console and every other tab. Switching
 * tabs mounts a new boundary, and "Try again" draws the view afresh, fetching its code again
 * if that is what failed.
 */
export class ViewBoundary extends Component<ViewBoundaryProps, ViewBoundaryState> {
  state: ViewBoundaryState = { error: null, attempt: {} };

  static getDerivedStateFromError(error: unknown): Partial<ViewBoundaryState> {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error(`The ${this.props.label} view failed:`, error, info.componentStack);
  }

  render() {
    const { error } = this.state;
    if (!error) return <ViewAttempt.Provider value={this.state.attempt}>{this.props.children}</ViewAttempt.Provider>;
    return (
      <div role="alert" data-testid="view-error" className="flex flex-col items-start gap-3 rounded-2xl border border-rose-500/30 bg-rose-500/10 p-5 text-[13px] text-rose-200">
        <div className="flex items-center gap-2 text-sm font-semibold text-white">
          <TriangleAlert className="h-4 w-4 shrink-0 text-rose-300" aria-hidden />
          {`The ${this.props.label} view could not be shown.`}
        </div>
        <p className="whitespace-pre-line break-words">{error.message || 'Unknown error'}</p>
        <button type="button" onClick={() => this.setState({ error: null, attempt: {} })}
          className="rounded-lg border border-white/10 bg-white/5 px-3 py-1.5 text-[12.5px] font-medium text-white transition-colors hover:bg-white/10">
          Try again
        </button>
      </div>
    );
  }
}
