import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { createScrollController, type ScrollController, type ScrollInputs } from '../scroll/scrollController';
import { domViewport, listenToKeys, listenToScrollElements } from '../scroll/scrollDom';

/**
 * Wires the scroll controller to the chat area's scroll area, viewport and content, and to
 * the window's keys. The refs are callbacks: the list comes and goes (the welcome screen
 * replaces it), and the listeners follow whichever elements are mounted.
 */
export function useChatScrollFollow(inputs: ScrollInputs) {
  const viewportRef = useRef<HTMLDivElement | null>(null);
  const [area, setArea] = useState<HTMLDivElement | null>(null);
  const [viewport, setViewport] = useState<HTMLDivElement | null>(null);
  const [content, setContent] = useState<HTMLDivElement | null>(null);
  // The controller tells of every scroll event and pinning frame; the page draws again only
  // when the button's visibility actually changed.
  const [showScrollButton, setShowScrollButton] = useState(false);
  const initialInputs = useRef(inputs);
  const controller: ScrollController = useMemo(() => {
    const created = createScrollController(
      {
        viewport: domViewport(() => viewportRef.current),
        frames: { request: (cb) => requestAnimationFrame(cb), cancel: (h) => cancelAnimationFrame(h) },
        now: () => performance.now(),
        onChange: () => setShowScrollButton(created.showScrollButton),
      },
      initialInputs.current,
    );
    return created;
  }, []);

  useEffect(() => {
    controller.update(inputs);
    // Every field is compared by the controller itself.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [controller, ...Object.values(inputs)]);

  useEffect(() => listenToScrollElements(controller, { area, viewport, content }), [controller, area, viewport, content]);

  useEffect(() => {
    const stop = listenToKeys(controller, window);
    return () => {
      stop();
      controller.dispose();
    };
  }, [controller]);

  const scrollViewportRef = useCallback((el: HTMLDivElement | null) => {
    viewportRef.current = el;
    setViewport(el);
  }, []);

  return {
    scrollAreaRef: setArea,
    scrollViewportRef,
    messagesContentRef: setContent,
    showScrollButton,
    handleScrollButtonClick: useCallback(() => controller.handleScrollButtonClick(), [controller]),
  };
}
