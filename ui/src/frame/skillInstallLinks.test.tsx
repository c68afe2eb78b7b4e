// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it } from 'vitest';
import { render } from '../chat/components/testRender';
import type { SkillImportRequest } from '../drawers/drawerContract';
import { createDeepLinkIntake, DEEP_LINK_EVENT } from './deepLinks';
import { useSkillInstallLinks } from './skillInstallLinks';

describe('install links handed to the Skills drawer', () => {
  it('keeps a link from before the page until acknowledged, takes the last install link of a batch, and opens the drawer each time', async () => {
    let send: (payload: unknown) => void = () => {};
    const intake = createDeepLinkIntake({
      invoke: (async (command: string) => (command === 'take_pending_deep_link_urls' ? ['ostrel-desktop://skill/install?share_code=early'] : null)) as never,
      listen: (async (event: string, handler: (payload: unknown) => void) => {
        expect(event).toBe(DEEP_LINK_EVENT);
        send = handler;
        return () => {};
      }) as never,
      hasShellWindow: () => false,
    });
    await intake.start();
    const seen: Array<SkillImportRequest | null> = [];
    let opened = 0;
    let consume: (id: number) => void = () => {};
    function Probe() {
      const { request, consumed } = useSkillInstallLinks(intake, () => void (opened += 1));
      seen.push(request);
      consume = consumed;
      return null;
    }
    const view = render(<Probe />);
    expect(seen.at(-1)).toEqual({ shareCode: 'early', importSource: 'deeplink', requestId: 1 });
    act(() => send(['ostrel-desktop://skill/install?share_code=a', 'ostrel-desktop://auth/complete?x=1', 'ostrel-desktop://skill/install?id=b']));
    expect(seen.at(-1)).toEqual({ shareCode: 'b', importSource: 'deeplink', requestId: 2 });
    act(() => consume(1));
    expect(seen.at(-1)?.requestId).toBe(2);
    act(() => consume(2));
    expect(seen.at(-1)).toBeNull();
    act(() => send(['ostrel-desktop://auth/complete?x=1']));
    expect(seen.at(-1)).toBeNull();
    expect(opened).toBe(2);
    view.unmount();
  });
});
