// Install links handed to the Skills drawer: the last skill install link of
// each delivered batch becomes a new request (its id counts up) and opens the
// drawer; the request is kept until the drawer acknowledges it, so a link that
// comes before the drawer has loaded is started once it has.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { SkillImportRequest } from '../drawers/drawerContract';
import type { DeepLinkIntake } from './deepLinks';

export function useSkillInstallLinks(intake: Pick<DeepLinkIntake, 'subscribe'>, openSkills: () => void) {
  const [request, setRequest] = useState<SkillImportRequest | null>(null);
  const counter = useRef(0);
  const open = useRef(openSkills);
  open.current = openSkills;
  useEffect(() => intake.subscribe((links) => {
    const last = [...links].reverse().find((link) => link.kind === 'skill_install');
    if (last?.kind !== 'skill_install') return;
    counter.current += 1;
    setRequest({ shareCode: last.shareCode, importSource: 'deeplink', requestId: counter.current });
    open.current();
  }), [intake]);
  const consumed = useCallback((requestId: number) => setRequest((current) => (current?.requestId === requestId ? null : current)), []);
  return { request, consumed };
}
