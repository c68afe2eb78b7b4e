// The user's motion setting, for the motion the page starts from its script (styles follow it in theme.css).
export function prefersReducedMotion(): boolean {
  return typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;
}
