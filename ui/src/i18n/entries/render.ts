import type { TextEntries } from '../types';

export const renderTexts: TextEntries = {};
