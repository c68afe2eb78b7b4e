import { useEffect, useState } from "react";
export type ReadState<T> = { kind: "loading" } | { kind: "failed"; error: unknown } | { kind: "ready"; value: T };

/** Reads once per `read` function; an answer that arrives after the viewer went away is dropped. */
export function useDocumentRead<T>(read: () => Promise<T>): ReadState<T> {
  const [state, setState] = useState<ReadState<T>>({ kind: "loading" });
  useEffect(() => {
    let live = true;
    setState({ kind: "loading" });
    read().then(
      (value) => live && setState({ kind: "ready", value }),
      (error: unknown) => live && setState({ kind: "failed", error }),
    );
    return () => {
      live = false;
    };
  }, [read]);
  return state;
}
