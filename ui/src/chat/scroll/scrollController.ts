// Keeps the chat viewport pinned to its newest content while following, and lets the
// user scroll away (detached) without being pulled back. The DOM is reached only
// through the injected viewport and frame scheduler, so the logic runs without a browser.

export interface ScrollMetrics {
  scrollTop: number;
  scrollHeight: number;
  clientHeight: number;
}

export interface ScrollViewport {
  // null when the viewport is not mounted.
  measure(): ScrollMetrics | null;
  scrollToBottom(smooth: boolean): void;
}

export interface FrameScheduler {
  request(callback: () => void): number;
  cancel(handle: number): void;
}

export interface ScrollInputs {
  hasConversationContent: boolean;
  sessionId: string | null;
  lastMessageId: string | null;
  lastMessageRole: string | null;
  isSessionLoading: boolean;
  isLoading: boolean;
  messagesLength: number;
  progressHistoryLength: number;
}

export type ScrollMode = 'follow' | 'detached';

export const NEAR_BOTTOM_PX = 72;
const TOLERANCE_PX = 1;
const UPWARD_STEP_PX = 4;
const DISTANCE_STEP_PX = 18;
export const INTENT_WINDOW_MS = 280;
const STABLE_FRAMES = 2;
export const FRAME_LIMIT = 120;

const INTENT_KEYS = new Set(['ArrowDown', 'ArrowUp', 'End', 'Home', 'PageDown', 'PageUp', ' ']);

function distanceFromBottom(m: ScrollMetrics): number {
  return Math.max(0, m.scrollHeight - m.clientHeight - m.scrollTop);
}

function hasOverflow(m: ScrollMetrics): boolean {
  return m.scrollHeight > m.clientHeight + TOLERANCE_PX;
}

function isNearBottom(m: ScrollMetrics): boolean {
  return !hasOverflow(m) || distanceFromBottom(m) <= NEAR_BOTTOM_PX;
}

function stableAgainst(a: ScrollMetrics, b: ScrollMetrics): boolean {
  return (
    Math.abs(a.scrollTop - b.scrollTop) <= TOLERANCE_PX &&
    Math.abs(a.scrollHeight - b.scrollHeight) <= TOLERANCE_PX &&
    Math.abs(a.clientHeight - b.clientHeight) <= TOLERANCE_PX
  );
}

interface PinningRun {
  sessionId: string | null;
  previous: ScrollMetrics | null;
  frames: number;
  stableFrames: number;
}

export interface ScrollControllerDeps {
  viewport: ScrollViewport;
  frames: FrameScheduler;
  now: () => number;
  // Told whenever `showScrollButton` may have changed.
  onChange?: () => void;
}

export function createScrollController(deps: ScrollControllerDeps, initial: ScrollInputs) {
  const { viewport, frames, now } = deps;
  let inputs = initial;
  let mode: ScrollMode = 'follow';
  let unread = false;
  let last: ScrollMetrics | null = null;
  let view = { hasOverflow: false, isNearBottom: true };
  let intentUntil = 0;
  let programmatic = false;
  let run: PinningRun | null = null;
  let pinFrame: number | null = null;
  let pinFrameRunning = false;
  let scrollFrame: number | null = null;
  let updateFrame: number | null = null;
  let arrivedSinceCheck = false;

  const notify = () => deps.onChange?.();
  const intentHolds = () => now() < intentUntil;

  function record(metrics: ScrollMetrics | null, markUnread = false): void {
    if (!metrics) {
      last = null;
      view = { hasOverflow: false, isNearBottom: true };
      mode = 'follow';
      unread = false;
      return;
    }
    view = { hasOverflow: hasOverflow(metrics), isNearBottom: isNearBottom(metrics) };
    if (!view.hasOverflow || view.isNearBottom) {
      mode = 'follow';
      unread = false;
    } else if (
      markUnread &&
      mode === 'detached' &&
      last !== null &&
      metrics.scrollHeight > last.scrollHeight + TOLERANCE_PX
    ) {
      unread = true;
    }
    last = metrics;
  }

  function checkAfterUpdate(): void {
    updateFrame = null;
    const arrived = arrivedSinceCheck;
    arrivedSinceCheck = false;
    if (!inputs.hasConversationContent) return;
    const metrics = viewport.measure();
    record(metrics, arrived);
    if (mode === 'follow') scrollToBottom('auto');
    // New rows land at the end, below a detached view, whether or not the
    // windowed list has drawn them yet.
    else if (arrived && metrics && hasOverflow(metrics) && !isNearBottom(metrics)) unread = true;
    notify();
  }

  function cancelPending(): void {
    if (pinFrame !== null) frames.cancel(pinFrame);
    if (scrollFrame !== null) frames.cancel(scrollFrame);
    pinFrame = null;
    scrollFrame = null;
    run = null;
    programmatic = false;
  }

  function requestPinFrame(): void {
    if (pinFrame !== null || pinFrameRunning) return;
    pinFrame = frames.request(pinStep);
  }

  function endRun(): void {
    run = null;
    programmatic = false;
  }

  function pinStep(): void {
    pinFrame = null;
    const current = run;
    if (!current) return;
    if (current.sessionId !== inputs.sessionId) {
      endRun();
      return;
    }
    if (inputs.isSessionLoading || !inputs.hasConversationContent) {
      requestPinFrame();
      return;
    }
    if (mode === 'detached' || intentHolds()) {
      endRun();
      return;
    }
    pinFrameRunning = true;
    try {
      programmatic = true;
      viewport.scrollToBottom(false);
      const metrics = viewport.measure();
      current.frames += 1;
      let outcome: 'continue' | 'settled' | 'timeout' | 'cancelled' = 'continue';
      if (intentHolds()) {
        outcome = 'cancelled';
      } else {
        const stable =
          metrics !== null && isNearBottom(metrics) && current.previous !== null && stableAgainst(metrics, current.previous);
        current.stableFrames = stable ? current.stableFrames + 1 : 0;
        if (current.stableFrames >= STABLE_FRAMES) outcome = 'settled';
        else if (current.frames >= FRAME_LIMIT) outcome = 'timeout';
      }
      record(metrics);
      if (outcome === 'continue') current.previous = metrics;
      else endRun();
    } finally {
      pinFrameRunning = false;
    }
    if (run) requestPinFrame();
    notify();
  }

  function startPinning(force = false): void {
    if (force || !run) {
      if (scrollFrame !== null) frames.cancel(scrollFrame);
      scrollFrame = null;
      run = { sessionId: inputs.sessionId, previous: null, frames: 0, stableFrames: 0 };
    }
    requestPinFrame();
  }

  function scrollToBottom(behaviour: 'auto' | 'smooth'): void {
    if (behaviour === 'auto' && run) {
      requestPinFrame();
      return;
    }
    if (scrollFrame !== null) return;
    scrollFrame = frames.request(() => {
      programmatic = true;
      viewport.scrollToBottom(behaviour === 'smooth');
      scrollFrame = frames.request(() => {
        scrollFrame = null;
        const metrics = viewport.measure();
        record(metrics);
        if (metrics && isNearBottom(metrics)) programmatic = false;
        notify();
      });
    });
  }

  function reset(): void {
    cancelPending();
    intentUntil = 0;
    mode = 'follow';
    unread = false;
    record(viewport.measure());
  }

  // A send or a press on the button asks for the end: a wheel just before it no longer
  // speaks for the scrolls that follow, which are the layout's.
  function followToEnd(): void {
    intentUntil = 0;
    mode = 'follow';
    unread = false;
  }

  function markIntent(): void {
    intentUntil = now() + INTENT_WINDOW_MS;
    cancelPending();
  }

  function detachIfUserScrolledUp(metrics: ScrollMetrics): void {
    if (mode !== 'follow' || !intentHolds() || !last || !hasOverflow(metrics)) return;
    const fell = last.scrollTop - metrics.scrollTop > UPWARD_STEP_PX;
    const grew = distanceFromBottom(metrics) - distanceFromBottom(last) > DISTANCE_STEP_PX;
    if (fell && grew) {
      mode = 'detached';
      cancelPending();
    }
  }

  return {
    get mode(): ScrollMode {
      return mode;
    },
    get hasUnreadBelowFold(): boolean {
      return unread;
    },
    get showScrollButton(): boolean {
      return (
        mode === 'detached' && inputs.hasConversationContent && view.hasOverflow && unread && !view.isNearBottom
      );
    },

    // Wheel, touch-move, or a press on the scroll bar.
    userIntent(): void {
      markIntent();
    },

    keyDown(key: string, focusInEditable: boolean): void {
      if (INTENT_KEYS.has(key) && !focusInEditable) markIntent();
    },

    scrolled(): void {
      const metrics = viewport.measure();
      if (!metrics) return;
      if (programmatic) {
        if (isNearBottom(metrics)) programmatic = false;
        record(metrics);
        notify();
        return;
      }
      detachIfUserScrolledUp(metrics);
      record(metrics);
      if (!isNearBottom(metrics) && mode === 'follow') {
        // While content is arriving or being pinned, a scroll away from the end is the
        // layout's and is undone. On an idle list nothing moves by itself: it is the
        // user's (focus moved above the fold, find in page), and pulling the view back
        // would hide what they reached and drop a press on it.
        if (inputs.isLoading || inputs.isSessionLoading || run) scrollToBottom('auto');
        else mode = 'detached';
      }
      notify();
    },

    resized(): void {
      // Growth alone is not new content: rows scrolled into view take their
      // measured heights and an answer is drawn a few blocks a task after its
      // text arrived. What arrives is told by the inputs (every streamed piece
      // is an item of the progress history).
      record(viewport.measure());
      if (mode === 'follow') startPinning();
      notify();
    },

    update(next: ScrollInputs): void {
      const prev = inputs;
      inputs = next;
      if (next.sessionId !== prev.sessionId) {
        reset();
        startPinning(true);
      }
      if (next.hasConversationContent && !prev.hasConversationContent) {
        record(viewport.measure());
        if (!next.isSessionLoading && mode === 'follow') startPinning();
      } else if (!next.hasConversationContent && prev.hasConversationContent && !next.isSessionLoading) {
        reset();
      }
      const countsChanged =
        next.messagesLength !== prev.messagesLength || next.progressHistoryLength !== prev.progressHistoryLength;
      if (countsChanged && run && !next.isSessionLoading && next.hasConversationContent) requestPinFrame();
      if (next.lastMessageId !== prev.lastMessageId && next.lastMessageRole === 'user') {
        followToEnd();
        scrollToBottom('auto');
      }
      const anyChange =
        countsChanged ||
        next.hasConversationContent !== prev.hasConversationContent ||
        next.isLoading !== prev.isLoading ||
        next.isSessionLoading !== prev.isSessionLoading ||
        next.lastMessageId !== prev.lastMessageId;
      if (anyChange && next.hasConversationContent) {
        // Only content that arrived below the fold is unread: a turn that
        // merely ends, or a reload, while the view is scrolled up is not.
        arrivedSinceCheck ||= countsChanged || next.lastMessageId !== prev.lastMessageId;
        // Measured in the next frame, not here right after the page wrote the
        // change: reading the layout now would lay out the whole list at once.
        if (updateFrame === null) updateFrame = frames.request(checkAfterUpdate);
      }
      notify();
    },

    handleScrollButtonClick(): void {
      followToEnd();
      scrollToBottom('smooth');
      notify();
    },

    dispose(): void {
      if (pinFrame !== null) frames.cancel(pinFrame);
      if (scrollFrame !== null) frames.cancel(scrollFrame);
      if (updateFrame !== null) frames.cancel(updateFrame);
      pinFrame = null;
      scrollFrame = null;
      updateFrame = null;
    },
  };
}

export type ScrollController = ReturnType<typeof createScrollController>;
