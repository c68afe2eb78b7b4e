// The molecule drawer's options: one set for the inline drawing, one for the enlarged view,
// with the element colours of both interface themes on a transparent background.

const LIGHT = { C: '#1f2937', H: '#1f2937', N: '#2563eb', O: '#dc2626', S: '#ca8a04', P: '#c2410c', BR: '#c2410c', F: '#15803d', CL: '#0f766e', I: '#7e22ce', B: '#d97706', SI: '#d97706' };
const DARK = { C: '#f5f4f2', H: '#f5f4f2', N: '#60a5fa', O: '#f87171', S: '#facc15', P: '#fb923c', BR: '#fb923c', F: '#22c55e', CL: '#2dd4bf', I: '#c084fc', B: '#f59e0b', SI: '#f59e0b' };

const themes = {
  light: { ...LIGHT, FOREGROUND: LIGHT.C, BACKGROUND: 'transparent' },
  dark: { ...DARK, FOREGROUND: DARK.C, BACKGROUND: 'transparent' },
};

// Skeletal drawings: a compact drawing condenses groups into text ("COOH") that the box may cut.
const shared = { compactDrawing: false, explicitHydrogens: false, terminalCarbons: false, themes };

export const SMILES_INLINE_OPTIONS = { ...shared, width: 420, height: 220, padding: 18, bondThickness: 0.8, fontSizeLarge: 8, fontSizeSmall: 5 };
export const SMILES_PREVIEW_OPTIONS = { ...shared, width: 920, height: 620, padding: 42, bondThickness: 1.1, fontSizeLarge: 12, fontSizeSmall: 7 };

export type SmilesOptions = typeof SMILES_INLINE_OPTIONS;
