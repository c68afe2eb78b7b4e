// A component's read that failed for the connection (the core went while it
// waited) runs again once the page is back on its core, while the component shows.
import { useCallback, useEffect, useRef } from 'react';
import { readAgainOnceBack, type ConnectionSource, type ReadAgain } from './connection';
import { pageConnection } from './page';

/** Answers the function that puts `read` off until the page is next back on its core. */
export function useReadAgainOnceBack(read: () => void, connection: Pick<ConnectionSource, 'onReconnect'> = pageConnection): () => void {
  const latest = useRef(read);
  latest.current = read;
  const again = useRef<ReadAgain | null>(null);
  useEffect(() => {
    const made = readAgainOnceBack(connection.onReconnect, () => latest.current());
    again.current = made;
    return () => made.stop();
  }, [connection]);
  return useCallback(() => again.current?.onceBack(), []);
}
