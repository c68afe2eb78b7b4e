// The page's own title bar: sidebar controls, and in the desktop window a drag
// area and the window buttons. A page in a browser has no window of the core's
// to move, maximise or close: closing the core's main window ends the program.
import { useEffect, useRef, useState, type MouseEvent } from "react";
import { invoke } from "../bridge/page";
import { t } from "../i18n/catalogue";
import { FeedbackButton } from "./FeedbackDialog";
import { CloseIcon, MaximizeIcon, MinimizeIcon, PlusIcon, RestoreIcon, SidebarIcon } from "./icons";
import { followMaximizedState, type MaximizedState } from "./maximizedState";
import { useChatTitleBar, useSidebarCollapse } from "./providers";
import { hasShellWindow, inDesktopWindow } from "./shell";
import { createTitleBarPresses } from "./titleBarPress";

const ignore = () => {};

export function TitleBar() {
  const { isSidebarCollapsed, handleSidebarCollapseToggle, sidebarWidth, newSession, uiLanguage } = useSidebarCollapse();
  const { sessionId } = useChatTitleBar();
  const [maximized, setMaximized] = useState(false);
  const presses = useRef(createTitleBarPresses());
  const inShell = hasShellWindow();
  const ownsWindow = inShell && inDesktopWindow();

  const maximizedState = useRef<MaximizedState | null>(null);
  const toggleMaximize = () => invoke("plugin:window|toggle_maximize").then(() => maximizedState.current?.refresh(), ignore);
  useEffect(() => {
    if (!ownsWindow) return;
    const state = followMaximizedState(window, () => invoke<boolean>("plugin:window|is_maximized"), setMaximized);
    maximizedState.current = state;
    return () => {
      state.stop();
      maximizedState.current = null;
    };
  }, [ownsWindow]);
  if (!inShell) return null;

  const onDragAreaPress = (event: MouseEvent) => {
    if (event.button !== 0 || (event.target as HTMLElement).closest("button")) return;
    if (presses.current.press(Date.now()) === "toggle_maximize") void toggleMaximize();
    else invoke("plugin:window|start_dragging").catch(ignore);
  };
  const text = (key: string) => t(key, uiLanguage);

  return (
    <div className="title-bar">
      <div className="title-bar-left" style={isSidebarCollapsed ? undefined : { width: sidebarWidth }}>
        {isSidebarCollapsed ? (
          <>
            <button className="title-bar-icon" title={text("frame.expandSidebar")} aria-label={text("frame.expandSidebar")} onClick={handleSidebarCollapseToggle}><SidebarIcon /></button>
            <button className="title-bar-icon" title={text("frame.newTask")} aria-label={text("frame.newTask")} onClick={newSession}><PlusIcon /></button>
          </>
        ) : (
          <button className="title-bar-collapse" title={text("frame.collapseSidebar")} aria-label={text("frame.collapseSidebar")} onClick={handleSidebarCollapseToggle}>
            <SidebarIcon /> {text("frame.collapse")}
          </button>
        )}
      </div>
      <div className="title-bar-drag" onMouseDown={ownsWindow ? onDragAreaPress : undefined} />
      <div className="title-bar-right">
        <FeedbackButton uiLanguage={uiLanguage} sessionId={sessionId} />
      </div>
      {ownsWindow ? (
        <div className="title-bar-buttons">
          <button aria-label={text("frame.minimize")} title={text("frame.minimize")} onClick={() => invoke("plugin:window|minimize").catch(ignore)}><MinimizeIcon /></button>
          <button aria-label={text(maximized ? "frame.restore" : "frame.maximize")} title={text(maximized ? "frame.restore" : "frame.maximize")} onClick={() => void toggleMaximize()}>{maximized ? <RestoreIcon /> : <MaximizeIcon />}</button>
          <button className="title-bar-close" aria-label={text("frame.close")} title={text("frame.close")} onClick={() => invoke("plugin:window|close").catch(ignore)}><CloseIcon /></button>
        </div>
      ) : null}
    </div>
  );
}
