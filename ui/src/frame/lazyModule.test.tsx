// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { render } from '../chat/components/testRender';
import { until } from './fakeCore';
import { lazyModule } from './lazyModule';

function loader() {
  const calls: { resolve: (value: { name: string }) => void; reject: (error: Error) => void }[] = [];
  const load = vi.fn(() => new Promise<{ name: string }>((resolve, reject) => calls.push({ resolve, reject })));
  return { calls, load };
}

describe('a part whose code is fetched when first wanted', () => {
  it('fetches nothing until wanted, then once for every user, and shows it from then on', async () => {
    const { calls, load } = loader();
    const useModule = lazyModule(load, 'part');
    const Part = ({ wanted }: { wanted: boolean }) => <p>{useModule(wanted)?.name ?? 'pending'}</p>;
    const view = render(<><Part wanted={false} /><Part wanted={false} /></>);
    await act(async () => undefined);
    expect(load).not.toHaveBeenCalled();

    view.rerender(<><Part wanted /><Part wanted /></>);
    await act(async () => undefined);
    expect([load.mock.calls.length, view.container.textContent]).toEqual([1, 'pendingpending']);
    await act(async () => calls[0].resolve({ name: 'part' }));
    expect(view.container.textContent).toBe('partpart');
    // Once there, a part no longer wanted keeps it (a dialog stays mounted after it closes).
    view.rerender(<><Part wanted={false} /><Part wanted /></>);
    expect(view.container.textContent).toBe('partpart');
    view.unmount();
  });

  it('shows a preloaded part on the first render that wants it', async () => {
    const { calls, load } = loader();
    const useModule = lazyModule(load, 'part');
    const preloaded = useModule.preload();
    calls[0].resolve({ name: 'ready' });
    await preloaded;
    const Part = () => <p>{useModule(true)?.name ?? 'pending'}</p>;
    const view = render(<Part />);
    expect([view.container.textContent, load.mock.calls.length]).toEqual(['ready', 1]);
    view.unmount();
  });

  it('tells of code that failed to arrive and fetches it again on the next want', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { calls, load } = loader();
    const useModule = lazyModule(load, 'part');
    const failed = vi.fn();
    const Part = ({ wanted }: { wanted: boolean }) => <p>{useModule(wanted, failed)?.name ?? 'pending'}</p>;
    const view = render(<Part wanted />);
    await act(async () => calls[0].reject(new Error('offline')));
    expect([failed.mock.calls.length, view.container.textContent]).toEqual([1, 'pending']);
    expect(errors).toHaveBeenCalledWith('Failed to load the part:', expect.any(Error));

    view.rerender(<Part wanted={false} />);
    view.rerender(<Part wanted />);
    await until(() => calls.length === 2, 'the second fetch');
    await act(async () => calls[1].resolve({ name: 'part' }));
    expect(view.container.textContent).toBe('part');
    errors.mockRestore();
    view.unmount();
  });
});
