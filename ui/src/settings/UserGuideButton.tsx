// The "User guide" button beside the settings entry: opens the region's guide
// in a preview window; shown only while the region's download host is configured.
import { useEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { invoke } from "../bridge/page";
import type { UiLanguage } from "../frame/language";
import { isDesktopShell } from "../frame/shell";
import { t } from "../i18n/catalogue";
import type { DocumentPreviewOpenResult, RemotePreviewRequest } from "../preview/previewCommands";
import { loadPreviewCommands } from "../preview/previewLoader";
import type { AuthEnv } from "./region";
import { loadGuideHosts, NO_GUIDE_HOSTS, userGuideRequest, type GuideHosts } from "./userGuide";

export const GUIDE_NOTICE_MS = 4000;

interface Props {
  authEnv: AuthEnv;
  uiLanguage: UiLanguage;
  loadHosts?: () => Promise<GuideHosts>;
  open?: (request: RemotePreviewRequest) => Promise<DocumentPreviewOpenResult>;
}

const GuideIcon = () => (
  <svg className="icon" width={16} height={16} viewBox="0 0 16 16" fill="none" stroke="currentColor" strokeWidth="1.4"
    strokeLinecap="round" strokeLinejoin="round" aria-hidden="true" focusable="false">
    <path d="M3 2.5h7.5L13 5v8.5H3z" />
    <path d="M5.5 7h5M5.5 9.5h5M5.5 12h3" />
  </svg>
);

const openGuide = async (request: RemotePreviewRequest) => (await loadPreviewCommands()).openRemoteDocumentPreview(request);

export function UserGuideButton({ authEnv, uiLanguage, loadHosts, open = openGuide }: Props) {
  const [hosts, setHosts] = useState<GuideHosts>(NO_GUIDE_HOSTS);
  const [notice, setNotice] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    const load = loadHosts ?? (isDesktopShell() ? () => loadGuideHosts(invoke) : null);
    if (!load) return;
    let live = true;
    load().then(
      (answer) => live && setHosts(answer),
      (error: unknown) => console.warn("Failed to read the user guide's download hosts:", error),
    );
    return () => {
      live = false;
    };
  }, [loadHosts]);
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);

  const request = userGuideRequest(authEnv, uiLanguage, hosts);
  if (!request) return null;
  const label = t("settings.userGuide", uiLanguage);
  const click = async () => {
    setNotice(false);
    if (timer.current) clearTimeout(timer.current);
    try {
      await open(request);
    } catch (error) {
      console.error("Failed to open user guide preview:", error);
      setNotice(true);
      timer.current = setTimeout(() => setNotice(false), GUIDE_NOTICE_MS);
    }
  };
  return (
    <>
      <button className="icon-button settings-guide" title={label} aria-label={label} onClick={() => void click()}>
        <GuideIcon />
      </button>
      {notice
        ? createPortal(
            <div className="guide-notice" role="alert">
              {t("settings.userGuideFailed", uiLanguage)}
            </div>,
            document.body,
          )
        : null}
    </>
  );
}
