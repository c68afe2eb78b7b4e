import type { TextEntries } from '../types';

export const toolTexts: TextEntries = {};
