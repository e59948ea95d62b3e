// Places of the workbench that another area fills: the partner application form and list shown
// in the onboarding tab, the profile editor, and the examiner tab's content. The area that owns
// them registers its components once (`fillWorkbenchMounts`); an empty place renders nothing.
//
//   fillWorkbenchMounts({ ApplicationForm, ApplicationList, ProfileEditor, ExaminerTab });

import type { ComponentType } from 'react';
import type { PartnerProfile } from '../market';

export interface ApplicationFormProps {
  profile: PartnerProfile | null;
  onClose: () => void;
  /** The application was sent ("申请已提交，等待考官接单" is shown by the tab). */
  onSubmitted: () => void;
}

export interface ApplicationListProps {
  profile: PartnerProfile;
}

export interface ProfileEditorProps {
  profile: PartnerProfile | null;
  onClose: () => void;
  onSaved: (profile: PartnerProfile) => void;
}

export interface WorkbenchMounts {
  ApplicationForm?: ComponentType<ApplicationFormProps>;
  ApplicationList?: ComponentType<ApplicationListProps>;
  ProfileEditor?: ComponentType<ProfileEditorProps>;
  ExaminerTab?: ComponentType;
}

const mounts: WorkbenchMounts = {};

export function fillWorkbenchMounts(m: WorkbenchMounts): void {
  Object.assign(mounts, m);
}

export const workbenchMounts = (): Readonly<WorkbenchMounts> => mounts;
