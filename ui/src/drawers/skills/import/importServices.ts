// Where the import reads the region's addresses and the Open Platform library
// from: the page's own unless a test provides others.
import { createContext, useContext } from 'react';
import { getEnvConfig, pageCommonHeaders, pageFetch } from '../../../services/pageServices';
import type { GetEnvConfig } from '../../../services/envConfig';
import { createOpenPlatformClient, type OpenPlatformClient } from './openPlatformClient';

export interface SkillImportServices {
  getEnvConfig: GetEnvConfig;
  openPlatform: Pick<OpenPlatformClient, 'getSkillDetail' | 'downloadSkillPackage'>;
}

const pageImportServices: SkillImportServices = {
  getEnvConfig,
  openPlatform: createOpenPlatformClient({ fetch: pageFetch, getEnvConfig, getCommonHeaders: pageCommonHeaders }),
};

export const SkillImportServicesContext = createContext<SkillImportServices>(pageImportServices);
export const useSkillImportServices = () => useContext(SkillImportServicesContext);
