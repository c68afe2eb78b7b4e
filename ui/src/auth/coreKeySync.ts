// Pushes a credential into the core: the last value the core accepted is
// remembered, a value equal to it is not sent again, a request for the value
// already on its way joins that call, and any other waits for the calls before
// it, so the core always ends with the value asked for last. A core started
// again holds none of them: after a reconnect the next value is sent whatever
// the last one was.
import type { Invoke } from '../bridge/bridge';

export type CoreKeySync = (value: string | null) => Promise<void>;

export function createCoreKeySync(
  invoke: Invoke,
  command: string,
  argument: string,
  available: () => boolean = () => true,
  onReconnect?: (listener: () => void) => unknown,
): CoreKeySync {
  // Unknown until a call succeeded: the first value is always sent.
  let accepted: { value: string | null } | null = null;
  onReconnect?.(() => void (accepted = null));
  let inFlight = 0;
  let newest: { value: string | null; call: Promise<void> } | null = null;
  let chain: Promise<void> = Promise.resolve();
  return (given) => {
    const value = given?.trim() || null;
    if (!available()) return Promise.resolve();
    if (inFlight === 0 && accepted && accepted.value === value) return Promise.resolve();
    if (inFlight > 0 && newest && newest.value === value) return newest.call;
    inFlight += 1;
    const call = chain
      .then(() => invoke(command, { [argument]: value }))
      .then(() => void (accepted = { value }))
      .finally(() => void (inFlight -= 1));
    newest = { value, call };
    chain = call.catch(() => undefined);
    return call;
  };
}
