// "Install via link" in the Skills toolbar, its dialog, and the imports
// handed over by install links: each new request id starts one shared import
// and is acknowledged.
import { useCallback, useEffect, useRef, useState } from 'react';
import { openExternalUrl } from '../../../frame/shell';
import { t } from '../../../i18n/catalogue';
import '../../../i18n/entries/skillImport';
import type { UiLanguage } from '../../../i18n/types';
import type { GetEnvConfig } from '../../../services/envConfig';
import type { SkillImportRequest } from '../../drawerContract';
import type { SharedImportSource, SkillImportInput } from './linkInput';
import { SkillLinkDialog } from './SkillLinkDialog';

export interface LinkImportInput {
  lang: UiLanguage;
  visible: boolean;
  getEnvConfig: GetEnvConfig;
  startShared: (shareCode: string, source: SharedImportSource) => Promise<void> | void;
  startOpenPlatform: (slug: string) => Promise<void> | void;
  notifyError: (message: string) => void;
  request?: SkillImportRequest | null;
  onRequestConsumed?: (requestId: number) => void;
  openExternal?: (url: string) => Promise<void>;
}

export function useLinkImport(input: LinkImportInput) {
  const { lang, visible, getEnvConfig, request, onRequestConsumed, notifyError } = input;
  const [offered, setOffered] = useState(false);
  const [open, setOpen] = useState(false);
  const latest = useRef(input);
  latest.current = input;

  // Shown while the region has a share service or an Open Platform service: without either no source can succeed.
  useEffect(() => {
    let live = true;
    getEnvConfig().then(
      (record) => live && setOffered(Boolean(record.tessmar_domain?.trim() || record.open_service_domain?.trim())),
      (failure: unknown) => console.error('Failed to read the skill import service addresses:', failure),
    );
    return () => {
      live = false;
    };
  }, [getEnvConfig]);

  useEffect(() => {
    if (!visible) setOpen(false);
  }, [visible]);

  const started = useRef<number | null>(null);
  useEffect(() => {
    if (!request || started.current === request.requestId) return;
    started.current = request.requestId;
    setOpen(false);
    void latest.current.startShared(request.shareCode, request.importSource ?? 'deeplink');
    onRequestConsumed?.(request.requestId);
  }, [request, onRequestConsumed]);

  const lookUpOpenDomain = useCallback(async () => (await latest.current.getEnvConfig()).open_domain, []);
  const submit = (parsed: SkillImportInput) => {
    setOpen(false);
    if (parsed.source === 'open_platform_link') void latest.current.startOpenPlatform(parsed.slug);
    else void latest.current.startShared(parsed.shareCode, parsed.source);
  };

  const button = offered ? (
    <button type="button" className="skills-import" onClick={() => setOpen(true)}>{t('skillImport.viaLink', lang)}</button>
  ) : null;
  const dialog = open ? (
    <SkillLinkDialog uiLanguage={lang} lookUpOpenDomain={lookUpOpenDomain} openExternal={input.openExternal ?? openExternalUrl}
      onOpenFailed={notifyError} onSubmit={submit} onClose={() => setOpen(false)} />
  ) : null;
  return { button, dialog };
}
