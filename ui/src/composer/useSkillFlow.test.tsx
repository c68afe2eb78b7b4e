// @vitest-environment jsdom
import { act, useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import type { ChatAttachment } from '../chat/progress/types';
import { render } from '../chat/components/testRender';
import { useSkillFlow } from './useSkillFlow';

// Stands in for the chat area: its session and the composer's attachments.
function Probe({ sessionId, newSession, putPrompt, take }: {
  sessionId: string | null; newSession: () => Promise<unknown>; putPrompt: (text: string) => void; take: (probe: unknown) => void;
}) {
  const [attachments, setAttachments] = useState<ChatAttachment[]>([{ id: 'old', name: 'old.pdf', path: '/old.pdf' }]);
  const [, setSnippets] = useState<unknown[]>([]);
  const flow = useSkillFlow({ sessionId, setAttachments, setSnippets, newSession, putPrompt, newId: () => 'a1' });
  take({ attachments, ...flow });
  return null;
}

describe('starting a package repair flow', () => {
  it('keeps the package and context through the new session, and clears them at the next change', async () => {
    let probe: { attachments: ChatAttachment[]; flowContext: unknown; repairExpected: boolean; start: (r: unknown, l: 'en') => void } = null!;
    const take = (p: unknown) => (probe = p as typeof probe);
    const newSession = vi.fn().mockResolvedValue(undefined);
    const putPrompt = vi.fn();
    const element = (sessionId: string) => <Probe sessionId={sessionId} newSession={newSession} putPrompt={putPrompt} take={take} />;
    const view = render(element('s1'));
    await act(async () => probe.start({ mode: 'repair_package', packagePath: '/tmp/pkg.zip', packageName: 'pkg.zip' }, 'en'));
    expect(newSession).toHaveBeenCalledTimes(1);
    expect(probe.attachments).toEqual([]);
    view.rerender(element('s2'));
    expect(probe.attachments).toEqual([{ id: 'a1', name: 'pkg.zip', path: '/tmp/pkg.zip', source: 'picker', mimeType: 'application/zip' }]);
    expect(probe.flowContext).toMatchObject({ kind: 'skill_flow', mode: 'repair_package', package_path: '/tmp/pkg.zip' });
    expect(probe.repairExpected).toBe(true);
    expect(putPrompt).toHaveBeenCalledWith(expect.stringContaining('Target package: pkg.zip.'));
    view.rerender(element('s3'));
    expect(probe.attachments).toEqual([]);
    expect(probe.flowContext).toBeNull();
    expect(probe.repairExpected).toBe(false);
    view.unmount();
  });
});
