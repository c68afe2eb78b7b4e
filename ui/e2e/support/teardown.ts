// Everything a test file starts is registered here and ended in reverse
// order after the file, whether its tests passed or not.
export class Teardown {
  private readonly steps: Array<() => Promise<unknown> | unknown> = [];

  add<T extends { stop?: () => Promise<unknown>; close?: () => Promise<unknown> }>(thing: T): T {
    this.steps.push(() => (thing.stop ?? thing.close)?.call(thing));
    return thing;
  }

  /** Runs every step even when one fails; the first failure is thrown afterwards. */
  async run(): Promise<void> {
    let failure: unknown = null;
    while (this.steps.length > 0) {
      const step = this.steps.pop()!;
      try {
        await step();
      } catch (error) {
        failure ??= error;
      }
    }
    if (failure) throw failure;
  }
}
