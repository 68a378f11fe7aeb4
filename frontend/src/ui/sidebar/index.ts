export { default as SidebarProvider } from './SidebarProvider.svelte';
export { default as Sidebar } from './Sidebar.svelte';
export { default as SidebarTrigger } from './SidebarTrigger.svelte';
export { default as SidebarInset } from './SidebarInset.svelte';
export { default as SidebarHeader } from './SidebarHeader.svelte';
export { default as SidebarContent } from './SidebarContent.svelte';
export { default as SidebarFooter } from './SidebarFooter.svelte';
export { default as SidebarGroup } from './SidebarGroup.svelte';
export { default as SidebarGroupLabel } from './SidebarGroupLabel.svelte';
export { default as SidebarGroupContent } from './SidebarGroupContent.svelte';
export { default as SidebarMenu } from './SidebarMenu.svelte';
export { default as SidebarMenuItem } from './SidebarMenuItem.svelte';
export {
  default as SidebarMenuButton,
  sidebarMenuButtonVariants,
  type SidebarMenuButtonSize,
  type SidebarMenuButtonVariant,
} from './SidebarMenuButton.svelte';
export { default as SidebarMenuBadge } from './SidebarMenuBadge.svelte';
export { default as SidebarSeparator } from './SidebarSeparator.svelte';
export { SidebarState, isToggleShortcut, useSidebar, type SidebarExpansion } from './state.svelte';
export * from './constants';
