// Presses in the title bar's drag area: a press starts dragging the window,
// a second press within 300 ms toggles maximised instead.
export const DOUBLE_PRESS_MS = 300;

export type TitleBarAction = "drag" | "toggle_maximize";

export interface TitleBarPresses {
  press(now: number): TitleBarAction;
}

export function createTitleBarPresses(): TitleBarPresses {
  let last: number | null = null;
  return {
    press(now) {
      if (last !== null && now - last < DOUBLE_PRESS_MS) {
        last = null;
        return "toggle_maximize";
      }
      last = now;
      return "drag";
    },
  };
}
