import type { TextEntries } from '../types';

export const toolsTexts: TextEntries = {};
