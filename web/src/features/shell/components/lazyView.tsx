import { createContext, lazy, useContext, type ComponentType, type LazyExoticComponent } from 'react';

/**
 * One attempt at drawing a view: a new object for every boundary that mounts (opening a tab)
 * and for every "Try again". React renders a failed view once more on its own before it gives
 * up; that second render is the same attempt, and must not start a second load.
 */
export const ViewAttempt = createContext<object>({});

interface Load<P> {
  attempt: object;
  failed: boolean;
  view: LazyExoticComponent<ComponentType<P>>;
}

/**
 * A view whose code is fetched the first time it is drawn. React keeps a lazy component's
 * outcome for good, a failure too; here a failed load is given up by the next attempt, which
 * asks for the code anew. A load that succeeded is kept.
 */
export function lazyView<P extends object>(load: () => Promise<ComponentType<P>>): ComponentType<P> {
  let current: Load<P> | null = null;
  const start = (attempt: object): Load<P> => {
    const entry: Load<P> = {
      attempt,
      failed: false,
      view: lazy(() => load().then(
        (component) => ({ default: component }),
        (error: unknown) => {
          entry.failed = true;
          throw error;
        },
      )),
    };
    return entry;
  };
  function LazyView(props: P) {
    const attempt = useContext(ViewAttempt);
    if (!current || (current.failed && current.attempt !== attempt)) current = start(attempt);
    const View = current.view;
    return <View {...props} />;
  }
  return LazyView;
}
